// Writes the demo course into the folder given on the command line.
#include <exception>
#include <iostream>

#include "demo/demo_course.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_demo FOLDER\n";
    return 2;
  }
  try {
    velmora::demo::WriteDemoCourse(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "make_demo: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
