/*
 * Connects the toolkit to the process's arguments, standard streams and exit status.
 */
#include <iostream>

#include "tools/vxm.h"

int main(int argc, char** argv) {
    return vorla::tools::VxmMain(argc, argv, std::cout, std::cerr);
}
