// The keywords of the text format (TextFormat.h), each with its CR and LF bytes, as the writer
// puts them and the reader searches for them.
#pragma once

constexpr char kTXTMarker[] = "\r\ndurmo_res_No.";
constexpr char kTXTEngStart[] = "durmo_res_ENG_Start\r\n";
constexpr char kTXTEngEnd[] = "durmo_res_ENG_End\r\n";
constexpr char kTXTChiStart[] = "durmo_res_CHI_Start\r\n";
constexpr char kTXTChiEnd[] = "durmo_res_CHI_End\r\n";
constexpr char kTXTRemarkStart[] = "durmo_res_Remark00_Start\r\n";
constexpr char kTXTRemarkEnd[] = "durmo_res_Remark00_End\r\n";
