/*
 * Builds the whole resource script as text in memory. The sections come in this order: defines for
 * the program's numbers, the icons, every dialog, the combo-box items of the comm page, the string
 * table and the version block. All sections go through one Script, which ends lines with CRLF and
 * records any text that has no code page 936 form. One such text makes the result empty, so
 * nothing partial is written, yet the rest is still built and every bad text is reported in the
 * same run.
 */
#include "rc_writer.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "code_page_936.h"
#include "dialog_templates.h"
#include "resource_ids.h"
#include "string_table.h"
#include "style_names.h"
#include "version_info.h"

namespace {

// A number paired with its name, or with a file path in kIconFiles.
struct NamedId {
    int id;
    const char* name;
};

// The names the script gives the program's numbers.
constexpr NamedId kIds[] = {
    {IDD_ABOUTBOX, "IDD_ABOUTBOX"},
    {IDS_ABOUTBOX, "IDS_ABOUTBOX"},
    {IDD_MAIN, "IDD_MAIN"},
    {IDR_MAINFRAME, "IDR_MAINFRAME"},
    {IDD_APP_PAGE, "IDD_APP_PAGE"},
    {IDD_COMM_PAGE, "IDD_COMM_PAGE"},
    {IDI_APP, "IDI_APP"},
    {IDI_RUN, "IDI_RUN"},
    {IDI_STOP, "IDI_STOP"},
    {IDC_TAB, "IDC_TAB"},
    {IDC_CHECK_APP, "IDC_CHECK_APP"},
    {IDC_EDIT_APP, "IDC_EDIT_APP"},
    {IDC_BTN_APP, "IDC_BTN_APP"},
    {IDC_BTN_RUN, "IDC_BTN_RUN"},
    {IDC_BTN_STOP, "IDC_BTN_STOP"},
    {IDC_STATUS, "IDC_STATUS"},
    {IDC_COMBO_PORT, "IDC_COMBO_PORT"},
    {IDC_COMBO_BAUD, "IDC_COMBO_BAUD"},
    {IDC_PORT_DEVICE, "IDC_PORT_DEVICE"},
};

// The icon files next to the script, by resource id.
constexpr NamedId kIconFiles[] = {
    {IDR_MAINFRAME, "icons/pelmora.ico"},
    {IDI_APP, "icons/folder.ico"},
    {IDI_RUN, "icons/run.ico"},
    {IDI_STOP, "icons/stop.ico"},
};

// The dialogs in the order of their ids.
constexpr std::array<const res::DialogTemplate*, 4> kDialogs = {&res::kAboutBoxTemplate, &res::kMainTemplate,
                                                                &res::kAppPageTemplate, &res::kCommPageTemplate};

// DLGINIT's message for adding a string to a combo box: CB_ADDSTRING as the
// 16-bit Windows numbered it, which is what the data has always carried.
constexpr int kDlgInitAddString = 0x0403;

// IDOK comes from windows.h and IDC_STATIC has its own define, so neither is in kIds. A number
// with no name is written as digits.
std::string IdText(int id) {
    if (id == IDC_STATIC) {
        return "IDC_STATIC";
    }
    if (id == IDOK) {
        return "IDOK";
    }
    for (const NamedId& n : kIds) {
        if (n.id == id) {
            return n.name;
        }
    }
    return std::to_string(id);
}

class Script {
public:
    void Line(std::string_view text) {
        text_ += text;
        text_ += "\r\n";
    }
    // A text in code page 936; remembers a failure.
    std::string Quoted(std::string_view utf8) {
        const std::optional<std::string> quoted = QuotedCodePage936(utf8);
        if (!quoted) {
            std::fprintf(stderr, "rcgen: no code page 936 form for \"%.*s\"\n", static_cast<int>(utf8.size()),
                         utf8.data());
            failed_ = true;
            // An empty string keeps the line well formed, so writing continues and later bad texts
            // are reported too.
            return "\"\"";
        }
        return *quoted;
    }
    std::optional<std::string> Result() const { return failed_ ? std::nullopt : std::optional(text_); }

private:
    std::string text_;
    bool failed_ = false;
};

// Dialog units in the order x, y, width, height, as DIALOGEX and the control statements take them.
std::string Rect(const res::DluRect& r) {
    return std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.cx) + ", " + std::to_string(r.cy);
}

void WriteHeader(Script& rc) {
    rc.Line("// Pelmora's Win32 resources. Written by tools/rcgen from the resource data");
    rc.Line("// in res/, which every backend builds from: change the data, then run");
    rc.Line("// rcgen again (a test fails while this file and the data differ).");
    rc.Line("");
    rc.Line("#include <windows.h>");
    rc.Line("");
    // Tells the resource compiler to read the quoted byte strings as code page 936, which is how
    // Quoted encodes them.
    rc.Line("#pragma code_page(936)");
    rc.Line("");
    for (const NamedId& n : kIds) {
        // Each define comes from kIds, so the header and IdText use the same names for the same
        // numbers.
        rc.Line("#define " + std::string(n.name) + " " + std::to_string(n.id));
    }
    rc.Line("#define IDC_STATIC -1");
    rc.Line("// The dialog-init data of a template, as MFC's resource headers number it.");
    rc.Line("#define RT_DLGINIT 240");
    rc.Line("");
    rc.Line("LANGUAGE LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED");
    rc.Line("");
}

void WriteIcons(Script& rc) {
    for (const NamedId& icon : kIconFiles) {
        rc.Line(IdText(icon.id) + " ICON \"" + icon.name + "\"");
    }
    rc.Line("");
}

void WriteControl(Script& rc, const res::ControlTemplate& c) {
    // Added with its leading comma only when there is an extended style, always as the last field.
    const std::string exStyle = c.exStyle != 0 ? ", " + ExStyleText(c.exStyle) : "";
    if (c.kind == res::ControlKind::kStaticIcon) {
        // ICON takes the icon id as its text and puts the rectangle before the style. CONTROL
        // below takes text, id, class and style before the rectangle.
        rc.Line("    ICON " + IdText(c.iconId) + ", " + IdText(c.id) + ", " + Rect(c.rect) + ", " +
                ControlStyleText(c.kind, c.style) + exStyle);
        return;
    }
    rc.Line("    CONTROL " + rc.Quoted(c.text) + ", " + IdText(c.id) + ", \"" + res::Win32ClassOf(c.kind) + "\", " +
            ControlStyleText(c.kind, c.style) + ", " + Rect(c.rect) + exStyle);
}

void WriteDialog(Script& rc, const res::DialogTemplate& d) {
    rc.Line(IdText(d.id) + " DIALOGEX " + Rect(d.rect));
    rc.Line("STYLE " + DialogStyleText(d.style));
    if (d.exStyle != 0) {
        rc.Line("EXSTYLE " + ExStyleText(d.exStyle));
    }
    // An empty title means no CAPTION line.
    if (d.title[0] != '\0') {
        rc.Line("CAPTION " + rc.Quoted(d.title));
    }
    // Normal weight, not italic, the default character set.
    rc.Line("FONT " + std::to_string(d.font.pointSize) + ", " + rc.Quoted(d.font.face) + ", 0, 0, 0x1");
    rc.Line("BEGIN");
    for (const res::ControlTemplate& c : d.controls) {
        WriteControl(rc, c);
    }
    rc.Line("END");
    rc.Line("");
}

// Each entry: the control, the message, the length of the text with its
// terminating zero as a 32-bit number, the text; a zero word ends the list.
void WriteDialogInit(Script& rc, const res::DialogTemplate& d) {
    // Only a template with list items gets a DLGINIT block.
    if (d.listItems.empty()) {
        return;
    }
    // Holds the six characters that %04X gives for kDlgInitAddString plus the terminating zero.
    char message[8];
    std::snprintf(message, sizeof message, "0x%04X", kDlgInitAddString);
    rc.Line(IdText(d.id) + " RT_DLGINIT");
    rc.Line("BEGIN");
    for (const res::ListItem& item : d.listItems) {
        const std::string quoted = rc.Quoted(item.text);
        // The quoted text without its quotes is the text's bytes, for texts
        // with no quote or backslash, which QuotedCodePage936 doubles.
        const std::size_t length = quoted.size() - 2 + 1;
        // The closing quote is dropped and \0" put in its place, so the stored text carries the
        // terminating zero the length counts.
        rc.Line("    " + IdText(item.controlId) + ", " + message + ", " + std::to_string(length) + "L, " +
                quoted.substr(0, quoted.size() - 1) + "\\0\",");
    }
    rc.Line("    0");
    rc.Line("END");
    rc.Line("");
}

void WriteStrings(Script& rc) {
    rc.Line("STRINGTABLE");
    rc.Line("BEGIN");
    // The string table holds only this one text, loaded from the resource data.
    rc.Line("    IDS_ABOUTBOX " + rc.Quoted(res::LoadResString(IDS_ABOUTBOX)));
    rc.Line("END");
    rc.Line("");
}

void WriteVersion(Script& rc) {
    namespace v = res::version;
    // The same four numbers serve as both the file and the product version.
    const std::string numbers = std::to_string(v::kFileVersion[0]) + "," + std::to_string(v::kFileVersion[1]) + "," +
                                std::to_string(v::kFileVersion[2]) + "," + std::to_string(v::kFileVersion[3]);
    char block[16];
    // The block name is the language and the code page as four lowercase hex digits each. For
    // example, a language of 0x0804 with code page 936 gives 080403a8.
    std::snprintf(block, sizeof block, "%04x%04x", v::kLanguage, v::kCodePage);
    char translation[32];
    // The translation pair repeats the same two values, the language in hex and the code page in
    // decimal, for example 0x804, 936.
    std::snprintf(translation, sizeof translation, "0x%x, %u", v::kLanguage, v::kCodePage);
    rc.Line("VS_VERSION_INFO VERSIONINFO");
    rc.Line(" FILEVERSION " + numbers);
    rc.Line(" PRODUCTVERSION " + numbers);
    rc.Line(" FILEFLAGSMASK VS_FFI_FILEFLAGSMASK");
    rc.Line(" FILEFLAGS 0x0L");
    rc.Line(" FILEOS VOS__WINDOWS32");
    rc.Line(" FILETYPE VFT_APP");
    rc.Line(" FILESUBTYPE VFT2_UNKNOWN");
    rc.Line("BEGIN");
    rc.Line("    BLOCK \"StringFileInfo\"");
    rc.Line("    BEGIN");
    rc.Line("        BLOCK \"" + std::string(block) + "\"");
    rc.Line("        BEGIN");
    rc.Line("            VALUE \"CompanyName\", " + rc.Quoted(v::kCompanyName));
    rc.Line("            VALUE \"FileVersion\", " + rc.Quoted(v::kVersionEntry));
    rc.Line("            VALUE \"InternalName\", " + rc.Quoted(v::kInternalName));
    rc.Line("            VALUE \"ProductName\", " + rc.Quoted(v::kProductName));
    rc.Line("            VALUE \"ProductVersion\", " + rc.Quoted(v::kVersionEntry));
    rc.Line("        END");
    rc.Line("    END");
    rc.Line("    BLOCK \"VarFileInfo\"");
    rc.Line("    BEGIN");
    rc.Line("        VALUE \"Translation\", " + std::string(translation));
    rc.Line("    END");
    rc.Line("END");
}

}  // namespace

std::optional<std::string> WriteResourceScript() {
    Script rc;
    WriteHeader(rc);
    WriteIcons(rc);
    for (const res::DialogTemplate* d : kDialogs) {
        WriteDialog(rc, *d);
    }
    // Dialog-init data is written for the comm page template alone.
    WriteDialogInit(rc, res::kCommPageTemplate);
    WriteStrings(rc);
    WriteVersion(rc);
    return rc.Result();
}
