// What the rebuild prints, GBK bytes (code page 936), each followed by a line end.
#pragma once

// 打开文件失败: the index or the base-data file cannot be opened.
inline constexpr char kMessageOpenFailed[] = "\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC";
// 太大了: a resource, or the data file, outgrows its 30-bit (or 32-bit) field.
inline constexpr char kMessageTooBig[] = "\xCC\xAB\xB4\xF3\xC1\xCB";
// 索引文件不完整: the index is shorter than its head or than the records its head promises.
inline constexpr char kMessageIndexIncomplete[] =
    "\xCB\xF7\xD2\xFD\xCE\xC4\xBC\xFE\xB2\xBB\xCD\xEA\xD5\xFB";
// 文件名太长: replacement-file names would not fit their 1024-byte buffer.
inline constexpr char kMessageNameTooLong[] = "\xCE\xC4\xBC\xFE\xC3\xFB\xCC\xAB\xB3\xA4";
// 参数无效: a null root or prefix, or a null or empty index-out or data-out path.
inline constexpr char kMessageBadArgument[] = "\xB2\xCE\xCA\xFD\xCE\xDE\xD0\xA7";
// 内存不足: a buffer for the index or a resource could not be allocated.
inline constexpr char kMessageOutOfMemory[] = "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3";
// 写入数据文件失败: the data-out file could not be written in full.
inline constexpr char kMessageDataWriteFailed[] =
    "\xD0\xB4\xC8\xEB\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC";
// 读取替换文件失败: a replacement file that could be opened and sized could not be read in full.
inline constexpr char kMessageReplacementReadFailed[] =
    "\xB6\xC1\xC8\xA1\xCC\xE6\xBB\xBB\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC";
// 写入索引文件失败: the index-out file could not be written in full.
inline constexpr char kMessageIndexWriteFailed[] =
    "\xD0\xB4\xC8\xEB\xCB\xF7\xD2\xFD\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC";
// 索引输出文件与数据文件相同: index-out names the data-out or the base-data file.
inline constexpr char kMessageIndexOutIsData[] =
    "\xCB\xF7\xD2\xFD\xCA\xE4\xB3\xF6\xCE\xC4\xBC\xFE\xD3\xEB\xCA\xFD\xBE\xDD\xCE\xC4\xBC\xFE"
    "\xCF\xE0\xCD\xAC";
// 数据输出文件与索引文件相同: data-out names the index-in file.
inline constexpr char kMessageDataOutIsIndex[] =
    "\xCA\xFD\xBE\xDD\xCA\xE4\xB3\xF6\xCE\xC4\xBC\xFE\xD3\xEB\xCB\xF7\xD2\xFD\xCE\xC4\xBC\xFE"
    "\xCF\xE0\xCD\xAC";
