// The zarnel command-line tool (being written).
#include "archive/Zarnel.h"
int main() { return 0; }
