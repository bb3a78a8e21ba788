#include "framework/Main.h"
#include "DemoApp.h"

int main(int argc, char** argv) {
    return framework::runMain(argc, argv, {demo::configure, demo::GameAppFactory, nullptr});
}
