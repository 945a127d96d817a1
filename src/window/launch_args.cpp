#include "window/launch_args.h"

namespace quillmore::window {

void handle_launch_args(const framework::AppHandle&, const std::vector<std::string>&) {
  // filled in with launch arguments
}

void second_instance_handler(const framework::AppHandle&, std::vector<std::string>, std::string) {
  // filled in with launch arguments
}

}  // namespace quillmore::window
