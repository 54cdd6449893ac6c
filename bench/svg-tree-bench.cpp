// Reads one XML file into the tree the drawing importer walks (JXXMLParser), and prints the time
// the read took and the count of elements, so the script beside it can set them against xmlwf.
//
//   svg-tree-bench FILE
#include "JXXMLParser.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: svg-tree-bench FILE\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "svg-tree-bench: cannot read %s\n", argv[1]);
        return 2;
    }
    const QByteArray data = file.readAll();
    QElapsedTimer timer;
    timer.start();
    const auto parser = JXXMLParser::parse(data);
    const qint64 readMs = timer.elapsed();
    if (!parser) {
        std::fprintf(stderr, "svg-tree-bench: not well formed\n");
        return 1;
    }
    long elements = 0;
    std::vector<const JXXMLData *> pending{parser->root()};
    while (!pending.empty()) {
        const JXXMLData *node = pending.back();
        pending.pop_back();
        ++elements;
        for (int i = 0; i < node->childCount(); ++i)
            pending.push_back(node->childAtIndex(i));
    }
    std::printf("tree %lld ms, %ld elements, %lld bytes\n", static_cast<long long>(readMs), elements,
                static_cast<long long>(data.size()));
    return 0;
}
