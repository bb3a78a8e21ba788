/*
 * Runs the demo app through framework::runMain, with no launch hook.
 */
#include "DemoApp.h"
#include "framework/Main.h"

int main(int argc, char** argv) {
    return framework::runMain(argc, argv, {demo::configure, demo::GameAppFactory, nullptr});
}
