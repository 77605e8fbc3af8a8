// Ends in an access violation, as a faulty test would: the crash_is_failure test runs it through
// ctest and expects a failure.
int main()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
