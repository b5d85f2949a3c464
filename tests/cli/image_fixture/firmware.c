/* A small firmware whose image has what real ones have: a vector table, code,
   read-only data after a gap, and initialised data that runs in RAM but is
   loaded in flash. */
extern void Reset(void);

__attribute__((section(".vectors"), used)) void (*const vectors[4])(void) = {
    (void (*)(void))0x20002000, Reset, Reset, Reset};

const char message[] __attribute__((aligned(4))) = "pelmora image fixture";
volatile int counter = 0x12345678;
volatile int zeroes[16];

void Reset(void) {
    for (;;) {
        counter = counter + message[counter & 15] + zeroes[1];
    }
}
