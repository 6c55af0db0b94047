/*
 * Program entry: hands the whole run to app_main.
 */
#include "main/app_main.h"

int main() { vantor_desktop::app_main(); }
