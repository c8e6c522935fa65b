// The floor the whole-command benchmarks are measured against: the least work any
// redact_areas must do on a document. QPDF loads the file, every non-image stream whose filters
// are all FlateDecode/LZWDecode is decoded and stored decoded, and the whole document is
// written uncompressed. No page is read, nothing is redacted. With --fsync the output is also
// flushed to the disk before the floor ends, as every save of the commands is. With --copy
// nothing is decoded: the plain QPDF copy (load and write) that redact_document is measured
// against, since it decodes only what it changes.
//
//   bench_floor IN.pdf OUT.pdf [--fsync] [--copy]

#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

bool generic_filters_only(QPDFObjectHandle filter)
{
    auto generic = [](QPDFObjectHandle name) {
        return name.isNameAndEquals("/FlateDecode") || name.isNameAndEquals("/LZWDecode");
    };
    if (filter.isName())
        return generic(filter);
    if (!filter.isArray() || filter.getArrayNItems() == 0)
        return false;
    for (auto& item : filter.aitems())
        if (!generic(item))
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    bool durable = false;
    bool copy = false;
    for (int i = 3; i < argc; ++i) {
        std::string_view option = argv[i];
        if (option == "--fsync")
            durable = true;
        else if (option == "--copy")
            copy = true;
        else
            argc = 0;
    }
    if (argc < 3) {
        std::cerr << "usage: bench_floor IN.pdf OUT.pdf [--fsync] [--copy]\n";
        return 2;
    }
    // The executable keeps 16 MiB of slack at the top of its heap (see main.cpp): without it, the
    // stream-sized buffers of the writer fault in fresh pages again for every stream, which costs
    // several times the write itself. The floor gets the same, so it stays a floor.
    mallopt(M_TOP_PAD, 16 << 20);
    try {
        QPDF qpdf;
        auto logger = QPDFLogger::create();
        logger->setWarn(logger->discard());
        qpdf.setLogger(logger);
        qpdf.setSuppressWarnings(true);
        qpdf.processFile(argv[1]);
        for (auto& object : copy ? std::vector<QPDFObjectHandle>() : qpdf.getAllObjects()) {
            if (!object.isStream())
                continue;
            QPDFObjectHandle dict = object.getDict();
            if (dict.getKey("/Subtype").isNameAndEquals("/Image") || !generic_filters_only(dict.getKey("/Filter")))
                continue;
            try {
                auto data = object.getStreamData(qpdf_dl_generalized);
                object.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            } catch (const std::exception&) {
                // Undecodable data stays as it is, as in the commands.
            }
        }
        FILE* out = std::fopen(argv[2], "wb");
        if (!out) {
            std::perror(argv[2]);
            return 1;
        }
        QPDFWriter writer(qpdf);
        writer.setOutputFile(argv[2], out, false);
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
        if (std::fflush(out) != 0 || (durable && ::fsync(fileno(out)) != 0) || std::fclose(out) != 0) {
            std::perror(argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_floor: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
