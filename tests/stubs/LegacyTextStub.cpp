// A stand-in for the optional legacy-document libraries. It "extracts" a file by returning its
// bytes behind the name of the function called ("lwp:", "pub:", "jtd:"); a file that starts with
// FAIL makes it report an error, NULL makes it hand back no string, BLANK only white space.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int extractWithPrefix(const char *prefix, const char *path, char **text, bool allocate)
{
    std::FILE *file = std::fopen(path, "rb");
    if (!file)
        return 2;
    std::string content;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        content.append(buffer, n);
    std::fclose(file);
    if (content.rfind("FAIL", 0) == 0)
        return 1;
    if (content.rfind("NULL", 0) == 0) {
        *text = nullptr;
        return 0;
    }
    const std::string result = content.rfind("BLANK", 0) == 0 ? std::string(" \r\n\t \n") : prefix + content;
    if (allocate) {
        *text = static_cast<char *>(std::malloc(result.size() + 1));
        std::memcpy(*text, result.c_str(), result.size() + 1);
    } else {
        // A library without a free function keeps its strings itself.
        static thread_local std::string kept;
        kept = result;
        *text = kept.data();
    }
    return 0;
}

} // namespace

#ifdef STUB_QRNLegacyText
extern "C" int quorin_extract_lwp(const char *path, char **text) { return extractWithPrefix("lwp:", path, text, true); }
extern "C" int quorin_extract_pub(const char *path, char **text) { return extractWithPrefix("pub:", path, text, true); }
extern "C" void quorin_free_legacy(char *text) { std::free(text); }
#endif

#ifdef STUB_QRNJtd
extern "C" int quorin_extract_jtd(const char *path, char **text) { return extractWithPrefix("jtd:", path, text, false); }
#endif
