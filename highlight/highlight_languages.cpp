// The five language records and their keyword tables.
#include "highlight/highlight.hpp"

#include <algorithm>

namespace quillery::highlight {
namespace {

using T = TokenKind;

// 50 words, byte order.
constexpr HighlightKeyword kCKeywords[] = {
    {"FILE", T::DataTypeTok}, {"_Bool", T::DataTypeTok}, {"_Complex", T::DataTypeTok},
    {"_Imaginary", T::DataTypeTok}, {"alignas", T::KeywordTok}, {"alignof", T::KeywordTok},
    {"auto", T::KeywordTok}, {"bool", T::DataTypeTok}, {"break", T::ControlFlowTok},
    {"case", T::ControlFlowTok}, {"char", T::DataTypeTok}, {"const", T::DataTypeTok},
    {"continue", T::ControlFlowTok}, {"default", T::ControlFlowTok}, {"do", T::ControlFlowTok},
    {"double", T::DataTypeTok}, {"else", T::ControlFlowTok}, {"enum", T::KeywordTok},
    {"extern", T::KeywordTok}, {"false", T::KeywordTok}, {"float", T::DataTypeTok},
    {"for", T::ControlFlowTok}, {"goto", T::ControlFlowTok}, {"if", T::ControlFlowTok},
    {"inline", T::KeywordTok}, {"int", T::DataTypeTok}, {"int32_t", T::DataTypeTok}, {"long", T::DataTypeTok},
    {"nullptr", T::KeywordTok}, {"register", T::DataTypeTok}, {"restrict", T::DataTypeTok},
    {"return", T::ControlFlowTok}, {"short", T::DataTypeTok}, {"signed", T::DataTypeTok},
    {"size_t", T::DataTypeTok}, {"sizeof", T::KeywordTok}, {"static", T::DataTypeTok},
    {"static_assert", T::KeywordTok}, {"struct", T::KeywordTok}, {"switch", T::ControlFlowTok},
    {"thread_local", T::DataTypeTok}, {"true", T::KeywordTok}, {"typedef", T::KeywordTok},
    {"typeof", T::KeywordTok}, {"uint8_t", T::DataTypeTok}, {"union", T::KeywordTok},
    {"unsigned", T::DataTypeTok}, {"void", T::DataTypeTok}, {"volatile", T::DataTypeTok},
    {"while", T::ControlFlowTok},
};
// 352 words, byte order.
constexpr HighlightKeyword kShellKeywords[] = {
    {".", T::BuiltInTok}, {":", T::BuiltInTok}, {"aconnect", T::FunctionTok}, {"alias", T::BuiltInTok},
    {"aplay", T::FunctionTok}, {"apropos", T::FunctionTok}, {"ar", T::FunctionTok}, {"arch", T::FunctionTok},
    {"arecord", T::FunctionTok}, {"as", T::FunctionTok}, {"awk", T::FunctionTok}, {"b2sum", T::FunctionTok},
    {"base32", T::FunctionTok}, {"base64", T::FunctionTok}, {"basename", T::FunctionTok},
    {"bash", T::FunctionTok}, {"bc", T::FunctionTok}, {"bg", T::BuiltInTok}, {"bind", T::BuiltInTok},
    {"bison", T::FunctionTok}, {"break", T::ControlFlowTok}, {"builtin", T::BuiltInTok},
    {"bunzip2", T::FunctionTok}, {"bzcat", T::FunctionTok}, {"bzcmp", T::FunctionTok},
    {"bzdiff", T::FunctionTok}, {"bzegrep", T::FunctionTok}, {"bzfgrep", T::FunctionTok},
    {"bzgrep", T::FunctionTok}, {"bzip2", T::FunctionTok}, {"bzip2recover", T::FunctionTok},
    {"bzless", T::FunctionTok}, {"bzmore", T::FunctionTok}, {"cal", T::FunctionTok},
    {"caller", T::BuiltInTok}, {"case", T::ControlFlowTok}, {"cat", T::FunctionTok}, {"cc", T::FunctionTok},
    {"cd", T::BuiltInTok}, {"cd-read", T::FunctionTok}, {"cdrecord", T::FunctionTok},
    {"chattr", T::FunctionTok}, {"chcon", T::FunctionTok}, {"chfn", T::FunctionTok},
    {"chgrp", T::FunctionTok}, {"chmod", T::FunctionTok}, {"chown", T::FunctionTok},
    {"chroot", T::FunctionTok}, {"chsh", T::FunctionTok}, {"chvt", T::FunctionTok}, {"cksum", T::FunctionTok},
    {"clear", T::FunctionTok}, {"cmp", T::FunctionTok}, {"col", T::FunctionTok}, {"comm", T::FunctionTok},
    {"command", T::BuiltInTok}, {"compgen", T::BuiltInTok}, {"complete", T::BuiltInTok},
    {"continue", T::ControlFlowTok}, {"coproc", T::BuiltInTok}, {"cp", T::FunctionTok},
    {"cpio", T::FunctionTok}, {"cpp", T::FunctionTok}, {"crontab", T::FunctionTok},
    {"csplit", T::FunctionTok}, {"cut", T::FunctionTok}, {"date", T::FunctionTok}, {"dc", T::FunctionTok},
    {"dd", T::FunctionTok}, {"deallocvt", T::FunctionTok}, {"declare", T::BuiltInTok}, {"df", T::FunctionTok},
    {"diff", T::FunctionTok}, {"diff3", T::FunctionTok}, {"dir", T::FunctionTok},
    {"dircolors", T::FunctionTok}, {"dirname", T::FunctionTok}, {"dirs", T::BuiltInTok},
    {"disown", T::BuiltInTok}, {"dmesg", T::FunctionTok}, {"dnsdomainname", T::FunctionTok},
    {"do", T::ControlFlowTok}, {"domainname", T::FunctionTok}, {"done", T::ControlFlowTok},
    {"du", T::FunctionTok}, {"dumpkeys", T::FunctionTok}, {"echo", T::BuiltInTok}, {"ed", T::FunctionTok},
    {"egrep", T::FunctionTok}, {"elif", T::ControlFlowTok}, {"else", T::ControlFlowTok},
    {"enable", T::BuiltInTok}, {"env", T::FunctionTok}, {"esac", T::ControlFlowTok}, {"eval", T::BuiltInTok},
    {"exec", T::BuiltInTok}, {"exit", T::BuiltInTok}, {"expand", T::FunctionTok}, {"export", T::BuiltInTok},
    {"expr", T::FunctionTok}, {"false", T::FunctionTok}, {"fc", T::BuiltInTok}, {"fg", T::BuiltInTok},
    {"fgconsole", T::FunctionTok}, {"fgrep", T::FunctionTok}, {"fi", T::ControlFlowTok},
    {"file", T::FunctionTok}, {"find", T::FunctionTok}, {"flex", T::FunctionTok}, {"fmt", T::FunctionTok},
    {"fold", T::FunctionTok}, {"for", T::ControlFlowTok}, {"free", T::FunctionTok}, {"ftp", T::FunctionTok},
    {"function", T::KeywordTok}, {"funzip", T::FunctionTok}, {"fuser", T::FunctionTok},
    {"gawk", T::FunctionTok}, {"gcc", T::FunctionTok}, {"gdb", T::FunctionTok}, {"getent", T::FunctionTok},
    {"getkeycodes", T::FunctionTok}, {"getopt", T::FunctionTok}, {"getopts", T::BuiltInTok},
    {"gettext", T::FunctionTok}, {"git", T::FunctionTok}, {"gmake", T::FunctionTok}, {"grep", T::FunctionTok},
    {"groff", T::FunctionTok}, {"groups", T::FunctionTok}, {"gs", T::FunctionTok}, {"gunzip", T::FunctionTok},
    {"gzexe", T::FunctionTok}, {"gzip", T::FunctionTok}, {"hash", T::BuiltInTok}, {"head", T::FunctionTok},
    {"help", T::BuiltInTok}, {"hexdump", T::FunctionTok}, {"history", T::BuiltInTok},
    {"hostid", T::FunctionTok}, {"hostname", T::FunctionTok}, {"iconv", T::FunctionTok},
    {"id", T::FunctionTok}, {"if", T::ControlFlowTok}, {"install", T::FunctionTok}, {"jobs", T::BuiltInTok},
    {"join", T::FunctionTok}, {"kbd_mode", T::FunctionTok}, {"kbdrate", T::FunctionTok},
    {"kill", T::BuiltInTok}, {"killall", T::FunctionTok}, {"last", T::FunctionTok}, {"lastb", T::FunctionTok},
    {"ld", T::FunctionTok}, {"ldd", T::FunctionTok}, {"less", T::FunctionTok}, {"let", T::BuiltInTok},
    {"lex", T::FunctionTok}, {"link", T::FunctionTok}, {"ln", T::FunctionTok}, {"loadkeys", T::FunctionTok},
    {"loadunimap", T::FunctionTok}, {"local", T::BuiltInTok}, {"locate", T::FunctionTok},
    {"login", T::FunctionTok}, {"logname", T::FunctionTok}, {"logout", T::BuiltInTok}, {"lp", T::FunctionTok},
    {"lpr", T::FunctionTok}, {"ls", T::FunctionTok}, {"lsattr", T::FunctionTok}, {"lsmod", T::FunctionTok},
    {"m4", T::FunctionTok}, {"make", T::FunctionTok}, {"man", T::FunctionTok}, {"mapscrn", T::FunctionTok},
    {"md5sum", T::FunctionTok}, {"mesg", T::FunctionTok}, {"mkdir", T::FunctionTok},
    {"mkfifo", T::FunctionTok}, {"mknod", T::FunctionTok}, {"mktemp", T::FunctionTok},
    {"more", T::FunctionTok}, {"mount", T::FunctionTok}, {"msgfmt", T::FunctionTok}, {"mv", T::FunctionTok},
    {"namei", T::FunctionTok}, {"nano", T::FunctionTok}, {"netstat", T::FunctionTok},
    {"nice", T::FunctionTok}, {"nisdomainname", T::FunctionTok}, {"nl", T::FunctionTok},
    {"nm", T::FunctionTok}, {"nohup", T::FunctionTok}, {"nproc", T::FunctionTok}, {"nroff", T::FunctionTok},
    {"numfmt", T::FunctionTok}, {"od", T::FunctionTok}, {"openvt", T::FunctionTok},
    {"passwd", T::FunctionTok}, {"paste", T::FunctionTok}, {"patch", T::FunctionTok},
    {"pathchk", T::FunctionTok}, {"perl", T::FunctionTok}, {"pidof", T::FunctionTok},
    {"ping", T::FunctionTok}, {"pinky", T::FunctionTok}, {"popd", T::BuiltInTok}, {"pr", T::FunctionTok},
    {"printenv", T::FunctionTok}, {"printf", T::BuiltInTok}, {"ps", T::FunctionTok},
    {"ps2ascii", T::FunctionTok}, {"ps2epsi", T::FunctionTok}, {"ps2pdf", T::FunctionTok},
    {"ps2ps", T::FunctionTok}, {"pstree", T::FunctionTok}, {"ptx", T::FunctionTok}, {"pushd", T::BuiltInTok},
    {"pwd", T::BuiltInTok}, {"read", T::BuiltInTok}, {"readlink", T::FunctionTok},
    {"readonly", T::BuiltInTok}, {"realpath", T::FunctionTok}, {"red", T::FunctionTok},
    {"resizecons", T::FunctionTok}, {"return", T::ControlFlowTok}, {"rev", T::FunctionTok},
    {"rm", T::FunctionTok}, {"rmdir", T::FunctionTok}, {"rsync", T::FunctionTok},
    {"run-parts", T::FunctionTok}, {"runcon", T::FunctionTok}, {"scp", T::FunctionTok},
    {"sed", T::FunctionTok}, {"select", T::ControlFlowTok}, {"seq", T::FunctionTok}, {"set", T::BuiltInTok},
    {"setfont", T::FunctionTok}, {"setkeycodes", T::FunctionTok}, {"setleds", T::FunctionTok},
    {"setmetamode", T::FunctionTok}, {"setterm", T::FunctionTok}, {"sh", T::FunctionTok},
    {"sha1sum", T::FunctionTok}, {"sha224sum", T::FunctionTok}, {"sha256sum", T::FunctionTok},
    {"sha384sum", T::FunctionTok}, {"sha512sum", T::FunctionTok}, {"shift", T::BuiltInTok},
    {"shopt", T::BuiltInTok}, {"showkey", T::FunctionTok}, {"shred", T::FunctionTok},
    {"shuf", T::FunctionTok}, {"size", T::FunctionTok}, {"skill", T::FunctionTok}, {"sleep", T::FunctionTok},
    {"snice", T::FunctionTok}, {"sort", T::FunctionTok}, {"source", T::BuiltInTok}, {"split", T::FunctionTok},
    {"ssh", T::FunctionTok}, {"ssh-add", T::FunctionTok}, {"ssh-agent", T::FunctionTok},
    {"ssh-keygen", T::FunctionTok}, {"ssh-keyscan", T::FunctionTok}, {"stat", T::FunctionTok},
    {"stdbuf", T::FunctionTok}, {"strings", T::FunctionTok}, {"strip", T::FunctionTok},
    {"stty", T::FunctionTok}, {"su", T::FunctionTok}, {"sudo", T::FunctionTok}, {"sum", T::FunctionTok},
    {"suspend", T::BuiltInTok}, {"sync", T::FunctionTok}, {"tac", T::FunctionTok}, {"tail", T::FunctionTok},
    {"tar", T::FunctionTok}, {"tee", T::FunctionTok}, {"test", T::BuiltInTok}, {"then", T::ControlFlowTok},
    {"time", T::BuiltInTok}, {"timeout", T::FunctionTok}, {"times", T::BuiltInTok}, {"touch", T::FunctionTok},
    {"tput", T::FunctionTok}, {"tr", T::FunctionTok}, {"trap", T::BuiltInTok}, {"troff", T::FunctionTok},
    {"true", T::FunctionTok}, {"truncate", T::FunctionTok}, {"tsort", T::FunctionTok},
    {"tty", T::FunctionTok}, {"type", T::BuiltInTok}, {"typeset", T::BuiltInTok}, {"ulimit", T::BuiltInTok},
    {"umask", T::BuiltInTok}, {"umount", T::FunctionTok}, {"unalias", T::BuiltInTok},
    {"uname", T::FunctionTok}, {"unexpand", T::FunctionTok}, {"unicode_start", T::FunctionTok},
    {"unicode_stop", T::FunctionTok}, {"uniq", T::FunctionTok}, {"unlink", T::FunctionTok},
    {"unset", T::BuiltInTok}, {"until", T::ControlFlowTok}, {"unxz", T::FunctionTok},
    {"unzip", T::FunctionTok}, {"updatedb", T::FunctionTok}, {"uptime", T::FunctionTok},
    {"users", T::FunctionTok}, {"utmpdump", T::FunctionTok}, {"uuidgen", T::FunctionTok},
    {"valgrind", T::FunctionTok}, {"vdir", T::FunctionTok}, {"vi", T::FunctionTok},
    {"vmstat", T::FunctionTok}, {"w", T::FunctionTok}, {"wait", T::BuiltInTok}, {"wall", T::FunctionTok},
    {"wc", T::FunctionTok}, {"wget", T::FunctionTok}, {"whatis", T::FunctionTok}, {"whereis", T::FunctionTok},
    {"which", T::FunctionTok}, {"while", T::ControlFlowTok}, {"who", T::FunctionTok},
    {"whoami", T::FunctionTok}, {"write", T::FunctionTok}, {"xargs", T::FunctionTok},
    {"xdg-open", T::FunctionTok}, {"xhost", T::FunctionTok}, {"xmodmap", T::FunctionTok},
    {"xz", T::FunctionTok}, {"xzcat", T::FunctionTok}, {"yes", T::FunctionTok},
    {"ypdomainname", T::FunctionTok}, {"zcat", T::FunctionTok}, {"zcmp", T::FunctionTok},
    {"zdiff", T::FunctionTok}, {"zegrep", T::FunctionTok}, {"zfgrep", T::FunctionTok},
    {"zforce", T::FunctionTok}, {"zgrep", T::FunctionTok}, {"zip", T::FunctionTok}, {"zless", T::FunctionTok},
    {"zmore", T::FunctionTok}, {"znew", T::FunctionTok}, {"zsh", T::FunctionTok}, {"zsoelim", T::FunctionTok},
};
// 95 words, byte order.
constexpr HighlightKeyword kRubyKeywords[] = {
    {"BEGIN", T::ControlFlowTok}, {"END", T::ControlFlowTok}, {"abort", T::FunctionTok},
    {"alias", T::KeywordTok}, {"and", T::ControlFlowTok}, {"at_exit", T::FunctionTok},
    {"attr_accessor", T::OtherTok}, {"attr_reader", T::OtherTok}, {"attr_writer", T::OtherTok},
    {"autoload", T::FunctionTok}, {"autoload?", T::FunctionTok}, {"begin", T::ControlFlowTok},
    {"binding", T::FunctionTok}, {"block_given?", T::FunctionTok}, {"break", T::ControlFlowTok},
    {"caller", T::DecValTok}, {"case", T::ControlFlowTok}, {"catch", T::FunctionTok},
    {"class", T::ControlFlowTok}, {"def", T::ControlFlowTok}, {"defined?", T::ControlFlowTok},
    {"do", T::ControlFlowTok}, {"else", T::ControlFlowTok}, {"elsif", T::ControlFlowTok},
    {"end", T::ControlFlowTok}, {"ensure", T::ControlFlowTok}, {"eval", T::FunctionTok},
    {"exec", T::FunctionTok}, {"exit", T::FunctionTok}, {"exit!", T::FunctionTok}, {"extend", T::FunctionTok},
    {"fail", T::FunctionTok}, {"false", T::DecValTok}, {"for", T::ControlFlowTok}, {"fork", T::FunctionTok},
    {"format", T::FunctionTok}, {"gets", T::FunctionTok}, {"global_variables", T::FunctionTok},
    {"if", T::ControlFlowTok}, {"in", T::ControlFlowTok}, {"include", T::FunctionTok},
    {"iterator?", T::FunctionTok}, {"lambda", T::FunctionTok}, {"load", T::FunctionTok},
    {"local_variables", T::FunctionTok}, {"loop", T::FunctionTok}, {"module", T::ControlFlowTok},
    {"next", T::ControlFlowTok}, {"nil", T::DecValTok}, {"not", T::ControlFlowTok}, {"open", T::FunctionTok},
    {"or", T::ControlFlowTok}, {"p", T::FunctionTok}, {"prepend", T::FunctionTok}, {"print", T::FunctionTok},
    {"printf", T::FunctionTok}, {"private", T::AttributeTok}, {"proc", T::FunctionTok},
    {"protected", T::AttributeTok}, {"public", T::AttributeTok}, {"putc", T::FunctionTok},
    {"puts", T::FunctionTok}, {"raise", T::FunctionTok}, {"rand", T::FunctionTok},
    {"readline", T::FunctionTok}, {"readlines", T::FunctionTok}, {"redo", T::ControlFlowTok},
    {"require", T::FunctionTok}, {"require_relative", T::FunctionTok}, {"rescue", T::ControlFlowTok},
    {"retry", T::ControlFlowTok}, {"return", T::ControlFlowTok}, {"select", T::FunctionTok},
    {"self", T::DecValTok}, {"set_trace_func", T::FunctionTok}, {"sleep", T::FunctionTok},
    {"sprintf", T::FunctionTok}, {"srand", T::FunctionTok}, {"super", T::DecValTok},
    {"syscall", T::FunctionTok}, {"system", T::FunctionTok}, {"test", T::FunctionTok},
    {"then", T::ControlFlowTok}, {"throw", T::FunctionTok}, {"trace_var", T::FunctionTok},
    {"trap", T::FunctionTok}, {"true", T::DecValTok}, {"undef", T::KeywordTok}, {"unless", T::ControlFlowTok},
    {"until", T::ControlFlowTok}, {"untrace_var", T::FunctionTok}, {"warn", T::FunctionTok},
    {"when", T::ControlFlowTok}, {"while", T::ControlFlowTok}, {"yield", T::ControlFlowTok},
};
// 142 words, byte order.
constexpr HighlightKeyword kRustKeywords[] = {
    {"Add", T::BuiltInTok}, {"Any", T::BuiltInTok}, {"AsMut", T::BuiltInTok}, {"AsRef", T::BuiltInTok},
    {"Borrow", T::BuiltInTok}, {"BorrowMut", T::BuiltInTok}, {"Box", T::DataTypeTok},
    {"Clone", T::BuiltInTok}, {"Copy", T::BuiltInTok}, {"Debug", T::BuiltInTok}, {"Default", T::BuiltInTok},
    {"Deref", T::BuiltInTok}, {"DerefMut", T::BuiltInTok}, {"Display", T::BuiltInTok}, {"Div", T::BuiltInTok},
    {"DoubleEndedIterator", T::BuiltInTok}, {"Drop", T::BuiltInTok}, {"Eq", T::BuiltInTok},
    {"Err", T::ConstantTok}, {"Error", T::BuiltInTok}, {"ExactSizeIterator", T::BuiltInTok},
    {"Extend", T::BuiltInTok}, {"Fn", T::BuiltInTok}, {"FnMut", T::BuiltInTok}, {"FnOnce", T::BuiltInTok},
    {"From", T::BuiltInTok}, {"FromIterator", T::BuiltInTok}, {"Future", T::BuiltInTok},
    {"Hash", T::BuiltInTok}, {"Index", T::BuiltInTok}, {"IndexMut", T::BuiltInTok}, {"Into", T::BuiltInTok},
    {"IntoIterator", T::BuiltInTok}, {"Iterator", T::BuiltInTok}, {"Mul", T::BuiltInTok},
    {"Neg", T::BuiltInTok}, {"None", T::ConstantTok}, {"Not", T::BuiltInTok}, {"Ok", T::ConstantTok},
    {"Option", T::DataTypeTok}, {"Ord", T::BuiltInTok}, {"PartialEq", T::BuiltInTok},
    {"PartialOrd", T::BuiltInTok}, {"Path", T::DataTypeTok}, {"PathBuf", T::DataTypeTok},
    {"Rem", T::BuiltInTok}, {"Result", T::DataTypeTok}, {"Self", T::DataTypeTok}, {"Send", T::BuiltInTok},
    {"Sized", T::BuiltInTok}, {"Some", T::ConstantTok}, {"Str", T::BuiltInTok}, {"String", T::DataTypeTok},
    {"Sub", T::BuiltInTok}, {"Sync", T::BuiltInTok}, {"ToOwned", T::BuiltInTok}, {"ToString", T::BuiltInTok},
    {"TryFrom", T::BuiltInTok}, {"TryInto", T::BuiltInTok}, {"Unpin", T::BuiltInTok}, {"Vec", T::DataTypeTok},
    {"as", T::KeywordTok}, {"async", T::KeywordTok}, {"await", T::KeywordTok}, {"bool", T::DataTypeTok},
    {"box", T::KeywordTok}, {"break", T::ControlFlowTok}, {"c_char", T::DataTypeTok},
    {"c_double", T::DataTypeTok}, {"c_float", T::DataTypeTok}, {"c_int", T::DataTypeTok},
    {"c_long", T::DataTypeTok}, {"c_longlong", T::DataTypeTok}, {"c_schar", T::DataTypeTok},
    {"c_short", T::DataTypeTok}, {"c_uchar", T::DataTypeTok}, {"c_uint", T::DataTypeTok},
    {"c_ulong", T::DataTypeTok}, {"c_ulonglong", T::DataTypeTok}, {"c_ushort", T::DataTypeTok},
    {"c_void", T::DataTypeTok}, {"char", T::DataTypeTok}, {"const", T::KeywordTok},
    {"continue", T::ControlFlowTok}, {"crate", T::KeywordTok}, {"default", T::KeywordTok},
    {"do", T::KeywordTok}, {"dyn", T::KeywordTok}, {"else", T::ControlFlowTok}, {"enum", T::KeywordTok},
    {"extern", T::KeywordTok}, {"f32", T::DataTypeTok}, {"f64", T::DataTypeTok}, {"false", T::ConstantTok},
    {"final", T::KeywordTok}, {"fn", T::KeywordTok}, {"for", T::ControlFlowTok}, {"i128", T::DataTypeTok},
    {"i16", T::DataTypeTok}, {"i32", T::DataTypeTok}, {"i64", T::DataTypeTok}, {"i8", T::DataTypeTok},
    {"if", T::ControlFlowTok}, {"impl", T::KeywordTok}, {"in", T::KeywordTok}, {"isize", T::DataTypeTok},
    {"let", T::KeywordTok}, {"loop", T::ControlFlowTok}, {"macro", T::KeywordTok},
    {"match", T::ControlFlowTok}, {"mod", T::KeywordTok}, {"move", T::KeywordTok}, {"mut", T::KeywordTok},
    {"override", T::KeywordTok}, {"priv", T::KeywordTok}, {"pub", T::KeywordTok}, {"ref", T::KeywordTok},
    {"return", T::ControlFlowTok}, {"self", T::KeywordTok}, {"static", T::KeywordTok},
    {"str", T::DataTypeTok}, {"struct", T::KeywordTok}, {"super", T::KeywordTok}, {"trait", T::KeywordTok},
    {"true", T::ConstantTok}, {"try", T::KeywordTok}, {"type", T::KeywordTok}, {"typeof", T::KeywordTok},
    {"u128", T::DataTypeTok}, {"u16", T::DataTypeTok}, {"u32", T::DataTypeTok}, {"u64", T::DataTypeTok},
    {"u8", T::DataTypeTok}, {"union", T::KeywordTok}, {"unsafe", T::KeywordTok}, {"unsized", T::KeywordTok},
    {"use", T::KeywordTok}, {"usize", T::DataTypeTok}, {"virtual", T::KeywordTok}, {"where", T::KeywordTok},
    {"while", T::ControlFlowTok}, {"yield", T::KeywordTok},
};
// 268 words, byte order.
constexpr HighlightKeyword kPythonKeywords[] = {
    {"ArithmeticError", T::PreprocessorTok}, {"AssertionError", T::PreprocessorTok},
    {"AttributeError", T::PreprocessorTok}, {"BaseException", T::PreprocessorTok},
    {"BlockingIOError", T::PreprocessorTok}, {"BrokenPipeError", T::PreprocessorTok},
    {"BufferError", T::PreprocessorTok}, {"BytesWarning", T::PreprocessorTok},
    {"ChildProcessError", T::PreprocessorTok}, {"ConnectionAbortedError", T::PreprocessorTok},
    {"ConnectionError", T::PreprocessorTok}, {"ConnectionRefusedError", T::PreprocessorTok},
    {"ConnectionResetError", T::PreprocessorTok}, {"DeprecationWarning", T::PreprocessorTok},
    {"EOFError", T::PreprocessorTok}, {"Ellipsis", T::VariableTok}, {"EncodingWarning", T::PreprocessorTok},
    {"EnvironmentError", T::PreprocessorTok}, {"Exception", T::PreprocessorTok}, {"False", T::VariableTok},
    {"FileExistsError", T::PreprocessorTok}, {"FileNotFoundError", T::PreprocessorTok},
    {"FloatingPointError", T::PreprocessorTok}, {"FutureWarning", T::PreprocessorTok},
    {"GeneratorExit", T::PreprocessorTok}, {"IOError", T::PreprocessorTok},
    {"ImportError", T::PreprocessorTok}, {"ImportWarning", T::PreprocessorTok},
    {"IndentationError", T::PreprocessorTok}, {"IndexError", T::PreprocessorTok},
    {"InterruptedError", T::PreprocessorTok}, {"IsADirectoryError", T::PreprocessorTok},
    {"KeyError", T::PreprocessorTok}, {"KeyboardInterrupt", T::PreprocessorTok},
    {"LookupError", T::PreprocessorTok}, {"MemoryError", T::PreprocessorTok},
    {"ModuleNotFoundError", T::PreprocessorTok}, {"NameError", T::PreprocessorTok}, {"None", T::VariableTok},
    {"NotADirectoryError", T::PreprocessorTok}, {"NotImplemented", T::VariableTok},
    {"NotImplementedError", T::PreprocessorTok}, {"OSError", T::PreprocessorTok},
    {"OverflowError", T::PreprocessorTok}, {"PendingDeprecationWarning", T::PreprocessorTok},
    {"PermissionError", T::PreprocessorTok}, {"ProcessLookupError", T::PreprocessorTok},
    {"RecursionError", T::PreprocessorTok}, {"ReferenceError", T::PreprocessorTok},
    {"ResourceWarning", T::PreprocessorTok}, {"RuntimeError", T::PreprocessorTok},
    {"RuntimeWarning", T::PreprocessorTok}, {"StopAsyncIteration", T::PreprocessorTok},
    {"StopIteration", T::PreprocessorTok}, {"SyntaxError", T::PreprocessorTok},
    {"SyntaxWarning", T::PreprocessorTok}, {"SystemError", T::PreprocessorTok},
    {"SystemExit", T::PreprocessorTok}, {"TabError", T::PreprocessorTok},
    {"TimeoutError", T::PreprocessorTok}, {"True", T::VariableTok}, {"TypeError", T::PreprocessorTok},
    {"UnboundLocalError", T::PreprocessorTok}, {"UnicodeDecodeError", T::PreprocessorTok},
    {"UnicodeEncodeError", T::PreprocessorTok}, {"UnicodeError", T::PreprocessorTok},
    {"UnicodeTranslateError", T::PreprocessorTok}, {"UnicodeWarning", T::PreprocessorTok},
    {"UserWarning", T::PreprocessorTok}, {"ValueError", T::PreprocessorTok}, {"Warning", T::PreprocessorTok},
    {"ZeroDivisionError", T::PreprocessorTok}, {"__abs__", T::FunctionTok}, {"__add__", T::FunctionTok},
    {"__aenter__", T::FunctionTok}, {"__aexit__", T::FunctionTok}, {"__aiter__", T::FunctionTok},
    {"__all__", T::VariableTok}, {"__and__", T::FunctionTok}, {"__anext__", T::FunctionTok},
    {"__await__", T::FunctionTok}, {"__bool__", T::FunctionTok}, {"__bytes__", T::FunctionTok},
    {"__call__", T::FunctionTok}, {"__ceil__", T::FunctionTok}, {"__class__", T::VariableTok},
    {"__class_getitem__", T::FunctionTok}, {"__complex__", T::FunctionTok}, {"__contains__", T::FunctionTok},
    {"__debug__", T::VariableTok}, {"__del__", T::FunctionTok}, {"__delattr__", T::FunctionTok},
    {"__delete__", T::FunctionTok}, {"__delitem__", T::FunctionTok}, {"__dir__", T::FunctionTok},
    {"__enter__", T::FunctionTok}, {"__eq__", T::FunctionTok}, {"__exit__", T::FunctionTok},
    {"__file__", T::VariableTok}, {"__float__", T::FunctionTok}, {"__floor__", T::FunctionTok},
    {"__floordiv__", T::FunctionTok}, {"__format__", T::FunctionTok}, {"__ge__", T::FunctionTok},
    {"__get__", T::FunctionTok}, {"__getattr__", T::FunctionTok}, {"__getitem__", T::FunctionTok},
    {"__gt__", T::FunctionTok}, {"__hash__", T::FunctionTok}, {"__import__", T::BuiltInTok},
    {"__index__", T::FunctionTok}, {"__init__", T::FunctionTok}, {"__init_subclass__", T::FunctionTok},
    {"__instancecheck__", T::FunctionTok}, {"__int__", T::FunctionTok}, {"__invert__", T::FunctionTok},
    {"__iter__", T::FunctionTok}, {"__le__", T::FunctionTok}, {"__len__", T::FunctionTok},
    {"__length_hint__", T::FunctionTok}, {"__lshift__", T::FunctionTok}, {"__lt__", T::FunctionTok},
    {"__match_args__", T::FunctionTok}, {"__missing__", T::FunctionTok}, {"__mod__", T::FunctionTok},
    {"__mul__", T::FunctionTok}, {"__name__", T::VariableTok}, {"__ne__", T::FunctionTok},
    {"__neg__", T::FunctionTok}, {"__new__", T::FunctionTok}, {"__next__", T::FunctionTok},
    {"__or__", T::FunctionTok}, {"__pow__", T::FunctionTok}, {"__qualname__", T::VariableTok},
    {"__repr__", T::FunctionTok}, {"__round__", T::FunctionTok}, {"__rshift__", T::FunctionTok},
    {"__set__", T::FunctionTok}, {"__set_name__", T::FunctionTok}, {"__setattr__", T::FunctionTok},
    {"__setitem__", T::FunctionTok}, {"__slots__", T::VariableTok}, {"__str__", T::FunctionTok},
    {"__sub__", T::FunctionTok}, {"__subclasscheck__", T::FunctionTok}, {"__truediv__", T::FunctionTok},
    {"__trunc__", T::FunctionTok}, {"__xor__", T::FunctionTok}, {"abs", T::BuiltInTok},
    {"aiter", T::BuiltInTok}, {"all", T::BuiltInTok}, {"and", T::KeywordTok}, {"anext", T::BuiltInTok},
    {"any", T::BuiltInTok}, {"apply", T::BuiltInTok}, {"as", T::ImportTok}, {"ascii", T::BuiltInTok},
    {"assert", T::ControlFlowTok}, {"async", T::ControlFlowTok}, {"await", T::ControlFlowTok},
    {"basestring", T::BuiltInTok}, {"bin", T::BuiltInTok}, {"bool", T::BuiltInTok},
    {"break", T::ControlFlowTok}, {"breakpoint", T::BuiltInTok}, {"buffer", T::BuiltInTok},
    {"bytearray", T::BuiltInTok}, {"bytes", T::BuiltInTok}, {"callable", T::BuiltInTok},
    {"case", T::ControlFlowTok}, {"chr", T::BuiltInTok}, {"class", T::KeywordTok},
    {"classmethod", T::BuiltInTok}, {"cmp", T::BuiltInTok}, {"coerce", T::BuiltInTok},
    {"compile", T::BuiltInTok}, {"complex", T::BuiltInTok}, {"continue", T::ControlFlowTok},
    {"def", T::KeywordTok}, {"del", T::KeywordTok}, {"delattr", T::BuiltInTok}, {"dict", T::BuiltInTok},
    {"dir", T::BuiltInTok}, {"divmod", T::BuiltInTok}, {"elif", T::ControlFlowTok},
    {"else", T::ControlFlowTok}, {"enumerate", T::BuiltInTok}, {"eval", T::BuiltInTok},
    {"except", T::ControlFlowTok}, {"exec", T::BuiltInTok}, {"execfile", T::BuiltInTok},
    {"file", T::BuiltInTok}, {"filter", T::BuiltInTok}, {"finally", T::ControlFlowTok},
    {"float", T::BuiltInTok}, {"for", T::ControlFlowTok}, {"format", T::BuiltInTok}, {"from", T::ImportTok},
    {"frozenset", T::BuiltInTok}, {"getattr", T::BuiltInTok}, {"global", T::KeywordTok},
    {"globals", T::BuiltInTok}, {"hasattr", T::BuiltInTok}, {"hash", T::BuiltInTok}, {"help", T::BuiltInTok},
    {"hex", T::BuiltInTok}, {"id", T::BuiltInTok}, {"if", T::ControlFlowTok}, {"import", T::ImportTok},
    {"in", T::KeywordTok}, {"input", T::BuiltInTok}, {"int", T::BuiltInTok}, {"intern", T::BuiltInTok},
    {"is", T::KeywordTok}, {"isinstance", T::BuiltInTok}, {"issubclass", T::BuiltInTok},
    {"iter", T::BuiltInTok}, {"lambda", T::KeywordTok}, {"len", T::BuiltInTok}, {"list", T::BuiltInTok},
    {"locals", T::BuiltInTok}, {"long", T::BuiltInTok}, {"map", T::BuiltInTok}, {"match", T::ControlFlowTok},
    {"max", T::BuiltInTok}, {"memoryview", T::BuiltInTok}, {"min", T::BuiltInTok}, {"next", T::BuiltInTok},
    {"nonlocal", T::KeywordTok}, {"not", T::KeywordTok}, {"object", T::BuiltInTok}, {"oct", T::BuiltInTok},
    {"open", T::BuiltInTok}, {"or", T::KeywordTok}, {"ord", T::BuiltInTok}, {"pass", T::ControlFlowTok},
    {"pow", T::BuiltInTok}, {"print", T::BuiltInTok}, {"property", T::BuiltInTok},
    {"raise", T::ControlFlowTok}, {"range", T::BuiltInTok}, {"raw_input", T::BuiltInTok},
    {"reduce", T::BuiltInTok}, {"reload", T::BuiltInTok}, {"repr", T::BuiltInTok},
    {"return", T::ControlFlowTok}, {"reversed", T::BuiltInTok}, {"round", T::BuiltInTok},
    {"self", T::VariableTok}, {"set", T::BuiltInTok}, {"setattr", T::BuiltInTok}, {"slice", T::BuiltInTok},
    {"sorted", T::BuiltInTok}, {"staticmethod", T::BuiltInTok}, {"str", T::BuiltInTok},
    {"sum", T::BuiltInTok}, {"super", T::BuiltInTok}, {"try", T::ControlFlowTok}, {"tuple", T::BuiltInTok},
    {"type", T::BuiltInTok}, {"unichr", T::BuiltInTok}, {"unicode", T::BuiltInTok}, {"vars", T::BuiltInTok},
    {"while", T::ControlFlowTok}, {"with", T::ControlFlowTok}, {"xrange", T::BuiltInTok},
    {"yield", T::ControlFlowTok}, {"zip", T::BuiltInTok},
};

// Each alias here is compared against the requested name only after highlight_language lowercases
// it, so every alias must be written in lowercase ASCII: an alias holding an uppercase letter
// could never match. The C list holds only "c", so "C" and "c" resolve to kC, while "h" or "cpp"
// resolve to nothing.
constexpr std::string_view kCAliases[] = {"c"};
// All five shell aliases lead to the one record named "bash", so a request for "sh", "zsh", "ksh"
// or "shell" is reported under that name by highlight_language_name. The longest entry here,
// "shell", is 5 characters, which is within the 7-character cap in highlight_language.
constexpr std::string_view kShellAliases[] = {"bash", "sh", "shell", "zsh", "ksh"};
// Each record's own name is also one of its aliases, "ruby" here, so highlight_language_name maps
// a canonical name back to itself as well as mapping the short form "rb" to "ruby".
constexpr std::string_view kRubyAliases[] = {"ruby", "rb"};
// Same shape as the Ruby list: the canonical name "rust" plus the short form "rs", both lowercase
// so they can match after case folding.
constexpr std::string_view kRustAliases[] = {"rust", "rs"};
// "python3" is the longest alias in any list, at 7 characters, and kLongestAlias in
// highlight_language is set to exactly that length. An alias added to any list that is longer than
// that constant would be turned away by the length check before the search ever reached it.
constexpr std::string_view kPythonAliases[] = {"python", "python3", "py"};

// The line-comment marker lists are shared between records: kSlashComment is used by kC and kRust,
// and kHashComment by kShell, kRuby and kPython. Editing one of them changes the marker for every
// record that points at it.
constexpr std::string_view kSlashComment[] = {"//"};
// Each element is a whole marker string, so a two-character marker such as "//" is a single
// element rather than two separate characters.
constexpr std::string_view kHashComment[] = {"#"};

// Each quote entry pairs an opening character with the token kind given to the text it quotes. C
// gives the two quote characters different kinds: StringTok for the double quote and CharTok for
// the single quote.
constexpr HighlightQuote kCQuotes[] = {{'"', T::StringTok}, {'\'', T::CharTok}};
// Shell maps both quote characters to StringTok, so the two quoting forms are not told apart by
// token kind.
constexpr HighlightQuote kShellQuotes[] = {{'"', T::StringTok}, {'\'', T::StringTok}};
// Ruby gives the two forms different kinds: the double quote gets StringTok and the single quote
// gets VerbatimStringTok.
constexpr HighlightQuote kRubyQuotes[] = {{'"', T::StringTok}, {'\'', T::VerbatimStringTok}};
// Rust's table has one entry, for the double quote only; the single quote has no entry here.
constexpr HighlightQuote kRustQuotes[] = {{'"', T::StringTok}};
// Python, like shell, maps both the double and the single quote to StringTok.
constexpr HighlightQuote kPythonQuotes[] = {{'"', T::StringTok}, {'\'', T::StringTok}};

const HighlightLanguage kC{
    "c", kCAliases, kCKeywords, kSlashComment, kCQuotes,
    "abcdefginopsuxAEFGX%", "+-*/%&|^~<>!=?:;,.()[]{}", "",
    "/*", "*/", std::nullopt, T::SpecialCharTok, kLexPreprocessor | kLexPrintfConversions,
};
// The shell record is the sparsest: every string slot after the quote table is empty, the
// optional-character slot is std::nullopt and the flag word is 0. Its name "bash" is what
// highlight_language_name returns for any of the five shell aliases.
const HighlightLanguage kShell{
    "bash", kShellAliases, kShellKeywords, kHashComment, kShellQuotes,
    "", "", "", "", "", std::nullopt, T::SpecialCharTok, 0,
};
// Ruby, Rust and Python set the optional-character slot to '_', where C and shell leave it as
// std::nullopt. Ruby has no block-comment pair and no lex flags, and among its string slots after
// the quote table only the second one is non-empty.
const HighlightLanguage kRuby{
    "ruby", kRubyAliases, kRubyKeywords, kHashComment, kRubyQuotes,
    "", "!%&*+-/:<=>?^{|}~", "", "", "", '_', T::SpecialCharTok, 0,
};
const HighlightLanguage kRust{
    "rust", kRustAliases, kRustKeywords, kSlashComment, kRustQuotes,
    "", "!$%&*+,-./:;<=>?@^{|}~", "", "/*", "*/", '_', T::SpecialCharTok, 0,
};
// Python is the only record whose third string slot is non-empty, and the only one that passes
// T::CharTok rather than T::SpecialCharTok in the token-kind slot. It also sets the most flags,
// five in all, and it shares kLexPrintfConversions with C alone.
const HighlightLanguage kPython{
    "python", kPythonAliases, kPythonKeywords, kHashComment, kPythonQuotes,
    "cdefgiorsuxEFGX%", "+-*/%&|^~<>!=;", "rbfuRBFU", "", "", '_', T::CharTok,
    kLexPrintfConversions | kLexDocstrings | kLexDecorators | kLexFormatFields | kLexExtendedEscapes,
};

}  // namespace

// keyword_kind binary-searches the record's keyword table, so a lookup takes about log2 of the
// table size in comparisons, around 9 for the 352 shell words. The search only gives correct
// answers if the table is sorted by the same order the lambda uses: std::string_view less-than,
// which compares bytes as unsigned values, so uppercase words come before '_' and '_' comes before
// lowercase. A word out of that order can make entries that are present come back as nullopt.
// Matching is exact and case-sensitive: in C, "int" gives DataTypeTok, but "Int" gives nothing.
std::optional<TokenKind> HighlightLanguage::keyword_kind(std::string_view word) const {
    // lower_bound returns the first entry that is not less than the word, which is either the
    // match or the place where the word would be inserted. Trace for C with "in": "if" sorts
    // before "in", and "in" is a prefix of "inline", so it sorts before that entry; the iterator
    // stops at "inline". If a word appeared twice in a table, the first copy would be the one
    // found.
    auto it = std::lower_bound(keywords.begin(), keywords.end(), word,
                               [](const HighlightKeyword& k, std::string_view w) { return k.word < w; });
    // The end check must come before the dereference, because a word that sorts after every entry,
    // such as "zzz" in C, lands on end. The equality test then rejects insertion points: "in"
    // stops at "inline" and fails, while "inline" itself returns KeywordTok.
    if (it != keywords.end() && it->word == word) return it->kind;
    // nullopt means the word has no entry in this language's table, which callers can tell apart
    // from a listed word of any kind.
    return std::nullopt;
}

// highlight_language lowercases the request, searches the alias lists of the five records in a
// fixed order, and returns the first record that owns a matching alias, or nullptr if none does.
// The pointers refer to namespace-scope records with static storage duration, so they stay valid
// for the life of the program. For example, "Python3" becomes "python3" and matches kPython, "PY"
// becomes "py" and matches it too, and "perl" passes the length check but matches no alias.
const HighlightLanguage* highlight_language(std::string_view name) {
    // This cap must be at least the length of the longest alias in any list. It both rejects
    // overlong names early and sets the size of the stack buffer below, so a longer alias also
    // needs a larger value here.
    constexpr size_t kLongestAlias = 7;  // "python3"
    // Empty names are rejected here, and so are names longer than 7 characters, such as "python37"
    // at 8, without any search. The same check keeps the copy loop inside buf, whose size is
    // exactly kLongestAlias.
    if (name.empty() || name.size() > kLongestAlias) return nullptr;
    // buf needs no terminating null, because the view built from it below is given an explicit
    // length.
    char buf[kLongestAlias];
    // The name is copied into a local buffer so the caller's string is left unchanged while a
    // lowercased form is built for the comparison.
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // Only ASCII 'A' to 'Z' are folded, by shifting each into 'a' to 'z', so 'R' becomes 'r'.
        // Digits, punctuation and bytes outside ASCII pass through unchanged; "Python3" keeps its
        // '3', and a name with non-ASCII bytes is compared exactly as given.
        buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // The view covers only the name.size() bytes just written, so any unfilled bytes of buf past
    // that point are never read.
    std::string_view lower(buf, name.size());
    // Records are tried in this order and the first match wins, so an alias listed in two records
    // would resolve to the earlier one; the current lists repeat no alias. A failed lookup makes
    // at most 13 alias comparisons, one for each entry across the five lists.
    for (const HighlightLanguage* lang : {&kC, &kShell, &kRuby, &kRust, &kPython}) {
        // Each alias is compared whole with ==, so a prefix does not match: "pyth" finds nothing
        // even though "python" starts with it, and "shel" finds nothing either.
        for (std::string_view alias : lang->aliases) {
            if (alias == lower) return lang;
        }
    }
    // Reached only when no alias equals the lowercased name; callers get nullptr, not a fallback
    // language.
    return nullptr;
}

// A null test on the same lookup, so it accepts exactly the names highlight_language accepts, with
// the same case folding and the same 7-character cap.
bool is_highlight_language(std::string_view name) { return highlight_language(name) != nullptr; }

// Turns any accepted alias into its record's canonical name: "sh", "ZSH" and "shell" all give
// "bash", "rb" gives "ruby", "PY" gives "python", and "c" gives "c".
std::string_view highlight_language_name(std::string_view name) {
    const HighlightLanguage* lang = highlight_language(name);
    // An unknown name gives an empty view. No record's name is empty, so a non-empty result always
    // means that a record was found.
    return lang ? lang->name : std::string_view{};
}

}  // namespace quillery::highlight
