#include "shell.h"

int main() { return quendelworth_notes::main(); }
