/* A version whose compile reads /dev/zero, which never ends: the
 * compiler's memory grows until a limit stops it. */
#include "/dev/zero"

int main(void) { return 0; }
