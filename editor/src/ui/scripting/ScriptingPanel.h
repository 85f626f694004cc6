#pragma once

#include "ui/components/TreeItemModel.h"
#include "ui/panels/Panel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavik::ui {

// The panel of type "ScriptingPanel": tabs of Python scripts above an output
// pane, with commands to make, open, save, close and run scripts and to
// choose the venv scripts use. The documents, the output and the splitter
// live in ScriptingPanelState, so every scripting panel shows the same ones.
// A run is one step of the stage's undo history, "Run Script <name>".
//
// Layout components it reads: "Root/TabStrip" (the body starts below it),
// "Root/Editor/Text" (where the active document's editor draws),
// "Root/Splitter", "Root/OutputPane/Output" (a tree view of model "Output").
// Models "Tabs" (title, active, confirmingClose) and "Output" (text, kind).
// Main thread only.
class ScriptingPanel : public Panel {
public:
    ScriptingPanel();
    ~ScriptingPanel() override;

    pxr::TfToken GetPanelType() const override;
    pxr::VtValue GetProperty(pxr::TfToken const& property) const override;
    TreeItemModel const* GetModel(pxr::TfToken const& model) const override;
    void OnCursorPos(double x, double y) override;
    bool OnMouseButton(int button, int action, int mods) override;
    // Presses on the panel's buttons and lists take the keys from the editor
    // and cancel a pending close too.
    bool SeesEveryPress() const override;
    void OnScroll(double yoffset) override;
    void OnKey(int key, int action, int mods) override;
    void OnChar(unsigned int codepoint) override;
    void OnTick(double seconds) override;
    bool WantsTextInput() const override;
    bool SupportsSearch() const override;
    void DrawContent() override;

    // The file as a tab (or the tab that already holds it); what the open
    // dialog's answer runs.
    void OpenFile(std::string const& pathText);
    bool IsEditorFocused() const { return _editorFocused; }
    std::int32_t GetConfirmCloseIndex() const { return _confirmCloseIndex; }
    float OutputPaneHeight() const { return _OutputPaneHeight(); }

private:
    class TabsModel final : public TreeItemModel {
    public:
        explicit TabsModel(ScriptingPanel const& panel) : _panel(panel) {}
        std::size_t RowCount() const override;
        std::string_view RowId(std::size_t row) const override;
        int Depth(std::size_t) const override { return 0; }
        pxr::VtValue Data(std::size_t row, pxr::TfToken const& field) const override;

    private:
        ScriptingPanel const& _panel;
        mutable std::vector<std::string> _ids; // grows; the views stay valid
    };
    class OutputModel final : public TreeItemModel {
    public:
        std::size_t RowCount() const override;
        std::string_view RowId(std::size_t row) const override;
        int Depth(std::size_t) const override { return 0; }
        pxr::VtValue Data(std::size_t row, pxr::TfToken const& field) const override;

    private:
        mutable std::string _id;
    };

    void _NewScript();
    void _OpenScript();
    void _SaveScript(bool saveAs);
    void _CloseScript(std::int32_t index);
    void _RunScript();
    void _ChoosePythonEnv();
    void _ResetPythonEnv();
    void _SelectTab(std::string const& rowId);
    void _ClearOutput();
    void _Status(std::string& text, pxr::TfToken& level) const;
    float _BodyTop() const;
    float _OutputPaneHeight() const;
    void _ScrollOutputToEnd();
    // Wraps a dialog answer so that it runs only while this panel lives.
    std::function<void(std::string const&)> _WhileAlive(std::function<void(std::string const&)> answer);

    TabsModel _tabsModel;
    OutputModel _outputModel;
    bool _draggingSplitter = false;
    bool _editorFocused = false;
    std::int32_t _confirmCloseIndex = -1;
    // The pending close the current press cancelled, until its release.
    std::int32_t _pressCancelledClose = -1;
    // Liveness token of this panel's dialog answers.
    std::shared_ptr<char> _dialogOwner = std::make_shared<char>();
};

// The row index a tab row's id names: optional "-", digits; -1 when it is
// not a number, overflows 32 bits or is not a document of the store.
std::int32_t ParseRowIndex(std::string const& text);

} // namespace tavik::ui
