/* A high-availability library that knows the sizes of partitions 2 and 3 alone. */
int HAEnvPathInit(void);
unsigned long long VELMHAGetPartitionSize(const char *d, int s);

int HAEnvPathInit(void) { return 0; }
unsigned long long VELMHAGetPartitionSize(const char *d, int s)
{
    (void)d;
    return s == 2 ? 777777ULL : s == 3 ? 888888ULL : 0;
}
