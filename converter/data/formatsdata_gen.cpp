// formatsdata_gen TABLE OUT: turns the readable format table into the
// binary format data file the converter reads at start-up.
#include "converter/conversion/formattables.h"
#include "converter/shell/files.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char** argv)
{
    // Exit status 2 means wrong usage and 1 means a read, parse or write failure; success returns
    // 0.
    if (argc != 3) {
        std::fprintf(stderr, "usage: formatsdata_gen TABLE OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "formatsdata_gen: cannot read %s\n", argv[1]);
        return 1;
    }
    // The table is read whole in binary mode, so line endings reach ParseFormatTable unchanged.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    vt::converter::FormatData data;
    std::string error;
    if (!vt::converter::ParseFormatTable(text, data, error)) {
        // The parser's message follows the table path and a colon, as "TABLE:message".
        std::fprintf(stderr, "%s:%s\n", argv[1], error.c_str());
        return 1;
    }
    // Nothing is written when parsing fails, so an earlier OUT file is left as it was.
    if (!vt::converter::WriteWholeFile(argv[2], vt::converter::EncodeFormatData(data))) {
        std::fprintf(stderr, "formatsdata_gen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
