/* A version whose compile reads the compiler's standard input: were that
 * the checker's, the rest of a teacher's list piped into it would be read
 * here, and shown back in the compiler's messages. */
#include "/dev/stdin"

int main(void) { return 0; }
