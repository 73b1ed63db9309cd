// Linked against one whole library and the libraries it names as below it: an undefined
// reference here is a call upwards.
int main()
{
    return 0;
}
