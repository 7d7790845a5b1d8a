/*
 * Runs runDevivAdmin on the arguments after the program name; its result becomes the exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "admin/commands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return deviv_admin::runDevivAdmin(args, std::cout, std::cerr);
}
