/* A version whose compile doubles a macro 23 times: an array of 2^23
 * numbers, which takes the compiler about 3 GiB and 15 s unbounded. */
#define N0 1,
#define N1 N0 N0
#define N2 N1 N1
#define N3 N2 N2
#define N4 N3 N3
#define N5 N4 N4
#define N6 N5 N5
#define N7 N6 N6
#define N8 N7 N7
#define N9 N8 N8
#define N10 N9 N9
#define N11 N10 N10
#define N12 N11 N11
#define N13 N12 N12
#define N14 N13 N13
#define N15 N14 N14
#define N16 N15 N15
#define N17 N16 N16
#define N18 N17 N17
#define N19 N18 N18
#define N20 N19 N19
#define N21 N20 N20
#define N22 N21 N21
#define N23 N22 N22
int numbers[] = {N23 1};

int main(void) { return numbers[0] - 1; }
