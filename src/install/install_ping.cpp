#include "install/install_ping.h"

namespace quillmore::install {

void start_install_ping(const framework::AppHandle&, const config::Flavour&) {
  // filled in with the install report
}

}  // namespace quillmore::install
