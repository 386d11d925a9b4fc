#pragma once

/* Version text compiled into the program as a plain string literal. */
#define VELL_VERSION_TEXT "0.2.0"
