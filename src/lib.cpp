// run_shell lands here with the shell.
