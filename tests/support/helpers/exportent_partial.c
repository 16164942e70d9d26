/* An export-entry library that has setexportent alone. */
void setexportent(const char *a, const char *b);

void setexportent(const char *a, const char *b)
{
    (void)a;
    (void)b;
}
