// The lock of the outstanding list as earlier versions of the program took it, with Qt's QLockFile, for
// the tests that check that both keep each other out.
//   qt-lock-holder hold LOCKFILE WAIT_MS  takes the lock, waiting up to WAIT_MS; prints "locked", or
//                                         "refused <QLockFile::LockError>" and ends with 1; holding it,
//                                         waits for its standard input to end, then lets it go
//   qt-lock-holder info LOCKFILE          prints the holder's pid, host name and program name as
//                                         QLockFile reads them from the file; ends with 1 when it cannot
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QLockFile>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "hold") == 0) {
        QLockFile lock(QString::fromLocal8Bit(argv[2]));
        if (!lock.tryLock(std::atoi(argv[3]))) {
            std::printf("refused %d\n", static_cast<int>(lock.error()));
            return 1;
        }
        std::printf("locked\n");
        std::fflush(stdout);
        while (std::fgetc(stdin) != EOF) {
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "info") == 0) {
        qint64 pid = 0;
        QString host;
        QString program;
        if (!QLockFile(QString::fromLocal8Bit(argv[2])).getLockInfo(&pid, &host, &program)) {
            return 1;
        }
        std::printf("%lld\n%s\n%s\n", pid, host.toUtf8().constData(), program.toUtf8().constData());
        return 0;
    }
    std::fprintf(stderr, "usage: qt-lock-holder hold LOCKFILE WAIT_MS | info LOCKFILE\n");
    return 2;
}
