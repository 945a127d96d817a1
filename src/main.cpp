// The program: the shell on the real desktop.

#include <string>
#include <vector>

#include "framework/gtk/gtk_backend.h"
#include "lib.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  quillmore::lib::run_shell(quillmore::framework::gtk::make_gtk_backend(), std::move(args));
  return 0;  // not reached: the event loop ends the process
}
