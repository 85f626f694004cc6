#include <Buffer.h>
