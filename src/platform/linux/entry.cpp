// The program starts here: Linux hands over its arguments as they are,
// bytes that are UTF-8 as a rule.

#include "main.h"
#include "platform/platform.h"

int main(int argc, char** argv) { return talven_main(argc, argv); }
