// Stands in for udevadm: appends one line per run to the file named by HWPREP_RECORD_FILE, its
// arguments after the program name, separated by "|".
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    const char* record = std::getenv("HWPREP_RECORD_FILE");
    if (record == nullptr) return 2;
    std::ofstream out(record, std::ios::app);
    for (int i = 1; i < argc; ++i) out << (i > 1 ? "|" : "") << argv[i];
    out << "\n";
    return 1;  // a failing run must not change the installer's result
}
