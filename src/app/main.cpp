/*
 * Entry point: app::run does all the work from the command line.
 */
#include "app/startup.hpp"

int main(int argc, char** argv) {
  app::run(argc, argv);
}
