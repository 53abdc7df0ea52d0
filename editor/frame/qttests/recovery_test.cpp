// Unsaved work survives a killed editor: the real program changes two
// documents and the animation through its test hooks, is killed, and the
// next start gives back every one of them pixel for pixel. A clean end
// leaves nothing behind.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifndef OSTRAVIA_PROGRAM
// An empty path makes the test skip itself at its start instead of failing.
#define OSTRAVIA_PROGRAM ""
#endif

namespace {

// Builds a picture whose pixels follow only from their position and the seed, so the same call
// later yields the expected image again; for example, seed 1 at (0,0) gives red 1, green 3 and
// blue 1, and each channel is masked into 0 to 255.
QImage Picture(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7 + seed) & 255, (y * 11 + seed * 3) & 255, (x * y + seed) & 255));
    return img;
}

// Runs the program as a child process that starts as soon as the object is built and talks to it
// line by line through its standard input and output.
class Editor {
public:
    explicit Editor(const QProcessEnvironment& env)
    {
        process.setProcessEnvironment(env);
        process.setProgram(OSTRAVIA_PROGRAM);
        process.start();
    }
    ~Editor()
    {
        // Kills a program still running when the object goes out of scope, so a check that fails
        // and returns early leaves no process behind.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Sends one command and waits for its answer line.
    QString Run(const QString& command)
    {
        process.write((command + "\n").toUtf8());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                // Lines starting with "asked: " report a question the program put; they are stored
                // without that seven-character prefix, and the loop keeps waiting for the real
                // answer line.
                if (line.startsWith("asked: "))
                    asked << line.mid(7);
                else
                    return line;
            }
            // Waits at most 200 ms at a time so the 20-second limit is checked regularly; running
            // out returns "timeout", which fails the comparison with "ok".
            process.waitForReadyRead(200);
        }
        return "timeout";
    }
    QProcess process;
    QStringList asked;
};

int Count(const QString& folder, const QString& pattern)
{
    return int(QDir(folder).entryList({pattern}, QDir::Files).size());
}

} // namespace

class RecoveryTest : public QObject {
    Q_OBJECT
private slots:
    void killedEditorGivesBackEveryChangedDocument()
    {
        if (QString(OSTRAVIA_PROGRAM).isEmpty())
            QSKIP("the program was not built");
        QTemporaryDir dir;
        const QString a = dir.filePath("a.png"), b = dir.filePath("b.ppm"), c = dir.filePath("c.png");
        QVERIFY(Picture(40, 30, 1).save(a));
        QVERIFY(Picture(25, 20, 2).save(b));
        QVERIFY(Picture(12, 9, 3).save(c));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("OSTRAVIA_TEST_HOOKS", "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The cache and config homes point into the temporary directory, so the recovery folder
        // below lies inside it and is removed with it.
        env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        const QString folder = dir.filePath("cache/ostravia/recovery");

        {
            Editor first(env);
            QVERIFY(first.process.waitForStarted());
            // Three changes result: the negative of a, the mirror of b and an animation frame from
            // c, which is why three entries are expected.
            for (const QString& c : {"open " + a, QString("negative"), "open " + b, QString("mirror"), "animation-add " + c})
                QCOMPARE(first.Run(c), QString("ok"));
            // Written a few seconds after the change, in the background.
            QTRY_COMPARE_WITH_TIMEOUT(Count(folder, "*.json"), 3, 20000);
            first.process.kill(); // SIGKILL: nothing is cleaned up
            QVERIFY(first.process.waitForFinished(5000));
        }
        QCOMPARE(Count(folder, "*.json"), 3);

        Editor second(env);
        QVERIFY(second.process.waitForStarted());
        const QString out = dir.filePath("out");
        QCOMPARE(second.Run("dump " + out), QString("ok"));
        // The program asks one question for each of the three entries.
        QCOMPARE(second.asked.size(), 3);
        for (const QString& q : second.asked)
            QVERIFY2(q.contains("Restore it?") && (q.contains(a) || q.contains(b) || q.contains("Animation")), qPrintable(q));
        QFile names(QDir(out).filePath("names.txt"));
        QVERIFY(names.open(QIODevice::ReadOnly));
        const QStringList captions = QString::fromUtf8(names.readAll()).split('\n', Qt::SkipEmptyParts);
        // Only the two documents are named in names.txt; the animation frame is written separately
        // as anim-0.png.
        QCOMPARE(captions.size(), 2);
        QImage negative = Picture(40, 30, 1);
        negative.invertPixels();
        const QImage mirrored = Picture(25, 20, 2).mirrored(true, false);
        for (int i = 0; i < 2; ++i) {
            const QImage got = QImage(QDir(out).filePath(QString("%1.png").arg(i))).convertToFormat(QImage::Format_RGB32);
            // The order of the captions is not assumed; each index picks its expected image by the
            // caption it carries.
            const QImage& want = captions[i] == a ? negative : mirrored;
            QVERIFY2(captions[i] == a || captions[i] == b, qPrintable(captions[i]));
            QCOMPARE(got, want);
        }
        QCOMPARE(QImage(QDir(out).filePath("anim-0.png")).convertToFormat(QImage::Format_RGB32), Picture(12, 9, 3));
        // The old session's entries went once the new one kept them.
        QCOMPARE(second.Run("quit"), QString("ok"));
        QVERIFY(second.process.waitForFinished(10000));
        QCOMPARE(second.process.exitCode(), 0);
        // A clean end removes everything.
        QCOMPARE(Count(folder, "*"), 0);
    }
};

QTEST_GUILESS_MAIN(RecoveryTest)
#include "recovery_test.moc"
