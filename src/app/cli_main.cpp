#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    std::fputs("lectorix-cli: not ready yet\n", stderr);
    return 2;
}
