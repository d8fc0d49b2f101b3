/*
 * Hands the arguments after the program's name to quor::run and turns an exception that escapes it
 * into a stderr message and status 101.
 */
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "lib/run.hpp"

namespace {

int host_main(int argc, char** argv) { return quor::run(std::vector<std::string>(argv + 1, argv + argc)); }

}  // namespace

int main(int argc, char** argv) {
    try {
        return host_main(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "fatal error: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "fatal error" << std::endl;
    }
    return 101;
}
