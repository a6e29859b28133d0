// The main window as it opens, and the routing of its controls' events to the layout's handlers.

#include "MainFrame.h"
#include "MainFrameProbe.h"
#include "UserActions.h"
#include "WindowTest.h"
#include "wxVideoDisplayProbe.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <wx/accel.h>
#include <wx/settings.h>
#include <wx/tooltip.h>
#include <wx/weakref.h>

using namespace focalith_test;

namespace {

// Adds nothing to WindowTest; it only groups the layout cases under one suite name.
class MainFrameLayoutTest : public WindowTest {};

TEST_F(MainFrameLayoutTest, OpensInItsInitialState) {
    // Events are pumped once after Show so that the layout pass has run before anything is
    // measured; the pane size checks further down depend on it.
    MainFrame* frame = new MainFrame();
    frame->Show();
    PumpEvents();
    // The probe reads the frame's inner state, such as State(), Calibrated() and Capture(), as
    // well as its controls.
    MainFrameProbe probe(*frame);

    EXPECT_EQ(frame->GetTitle(), "Focalith");
    EXPECT_EQ(frame->GetSize(), wxSize(1316, 690));
    EXPECT_EQ(frame->GetMinSize(), wxDefaultSize);
    EXPECT_EQ(frame->GetMaxSize(), wxDefaultSize);
    // State 0 is the state before anything is loaded; the loading cases expect 2 once a list of
    // shots has been presented.
    EXPECT_EQ(probe.State(), 0);
    EXPECT_FALSE(probe.Calibrated());
    EXPECT_FALSE(probe.Capture().isOpened());

    // Both gauges start hidden at value 0 of a range of 100.
    for (wxGauge* gauge : {probe.VideoGauge(), probe.CalibGauge()}) {
        EXPECT_FALSE(gauge->IsShown());
        EXPECT_EQ(gauge->GetValue(), 0);
        EXPECT_EQ(gauge->GetRange(), 100);
    }
    EXPECT_TRUE(probe.Slider()->IsShown());
    EXPECT_TRUE(probe.Slider()->IsEnabled());
    EXPECT_EQ(probe.Slider()->GetMin(), 0);
    // With nothing loaded, the slider spans only 0 to 1 and sits at 0.
    EXPECT_EQ(probe.Slider()->GetMax(), 1);
    EXPECT_EQ(probe.Slider()->GetValue(), 0);

    // The icon is held by reference so that the bitmap checked is the one the getter hands out,
    // not a copy.
    struct IconButton {
        wxBitmapButton* button;
        wxBitmap& icon;
        const char* tip;
    };
    // Each tooltip text doubles as the failure message for its button.
    const IconButton buttons[] = {
        {probe.PrevButton(), GetPrevIcon(), "Go to previous calibration frame"},
        {probe.RemoveButton(), GetRemoveIcon(), "Remove this calibration frame"},
        {probe.NextButton(), GetNextIcon(), "Go to next calibration frame"},
    };
    // The ASSERT on IsOk ends the case at the first icon that failed to decode, so GetSize is
    // never read from an invalid bitmap.
    for (const IconButton& b : buttons) {
        EXPECT_FALSE(b.button->IsEnabled()) << b.tip;
        EXPECT_EQ(b.button->GetToolTipText(), b.tip);
        ASSERT_TRUE(b.icon.IsOk()) << b.tip;
        EXPECT_EQ(b.icon.GetSize(), wxSize(24, 24));
        EXPECT_TRUE(b.button->GetBitmapLabel().IsOk()) << b.tip;
    }
    // Decoded once: every call hands out the same bitmap.
    EXPECT_EQ(&GetPrevIcon(), &GetPrevIcon());
    EXPECT_EQ(&GetNextIcon(), &GetNextIcon());

    // Both board square spins default to 25 within 0 to 1000; the sensor spins further down start
    // at 1 instead.
    for (wxSpinCtrl* spin : {probe.SquareXSpin(), probe.SquareYSpin()}) {
        EXPECT_EQ(spin->GetValue(), 25);
        EXPECT_EQ(spin->GetMin(), 0);
        EXPECT_EQ(spin->GetMax(), 1000);
    }
    // Six entries with "3" selected; the second case checks that the entries run from 1 to 6.
    EXPECT_EQ(probe.CoeffsChoice()->GetCount(), 6u);
    EXPECT_EQ(probe.CoeffsChoice()->GetStringSelection(), "3");
    EXPECT_FALSE(probe.IgnoreTangentCheck()->GetValue());
    EXPECT_EQ(probe.GetCalibrationButton()->GetLabel(), "Get Calibration");
    // Both calibration buttons start disabled; the loading cases expect Get Calibration to be
    // enabled once a list is presented.
    EXPECT_FALSE(probe.GetCalibrationButton()->IsEnabled());
    EXPECT_EQ(probe.SaveCalibrationButton()->GetLabel(), "Save Calibration");
    EXPECT_FALSE(probe.SaveCalibrationButton()->IsEnabled());
    EXPECT_EQ(probe.StatusBar()->GetFieldsCount(), 1);
    EXPECT_EQ(probe.StatusBar()->GetStatusText(0), "");

    // Fields() yields pairs of a label and its field; every information field starts empty and
    // read-only.
    for (const auto& [label, field] : probe.Fields()) {
        EXPECT_EQ(field->GetValue(), "") << label;
        EXPECT_FALSE(field->IsEditable()) << label;
    }
    EXPECT_EQ(probe.SensorWidthSpin()->GetValue(), 36);
    EXPECT_EQ(probe.SensorHeightSpin()->GetValue(), 24);
    // The sensor spins stay narrow and carry no tooltip: the explanation sits on the section label
    // instead.
    for (wxSpinCtrl* spin : {probe.SensorWidthSpin(), probe.SensorHeightSpin()}) {
        EXPECT_EQ(spin->GetMin(), 1);
        EXPECT_EQ(spin->GetMax(), 1000);
        EXPECT_LE(spin->GetSize().x, 100);
        EXPECT_EQ(spin->GetToolTipText(), "");
    }
    // Only the start of the tooltip is checked here; the second case compares its full text.
    EXPECT_TRUE(
        probe.SensorSizeLabel()->GetToolTipText().StartsWith("Physical size of the sensor"));

    // Files are dropped on the image panel, not anywhere on the window.
    EXPECT_NE(probe.Display()->GetDropTarget(), nullptr);
    EXPECT_EQ(frame->GetDropTarget(), nullptr);

    // The image panel starts black, without a disc.
    const wxVideoDisplayProbe display(*probe.Display());
    EXPECT_EQ(display.Marker(), kMarkerNone);

    // Docking: flags 202 (no floating, active-pane highlight), the panes' limits and buttons.
    wxAuiManager& manager = probe.Manager();
    EXPECT_EQ(manager.GetFlags(), 202u);
    // GetPane looks the pane up by its window; for a window the manager does not hold it returns
    // an invalid pane, and these checks would then fail on its defaults.
    const wxAuiPaneInfo& view = manager.GetPane(probe.ViewPanel());
    EXPECT_EQ(view.dock_direction, wxAUI_DOCK_CENTER);
    EXPECT_EQ(view.dock_layer, 10);
    EXPECT_FALSE(view.HasCaption());
    const wxAuiPaneInfo& options = manager.GetPane(probe.OptionsPanel());
    EXPECT_EQ(options.dock_direction, wxAUI_DOCK_LEFT);
    EXPECT_EQ(options.min_size, wxSize(200, -1));
    EXPECT_FALSE(options.HasCloseButton());
    EXPECT_FALSE(options.IsMovable());
    EXPECT_FALSE(options.IsFloatable());
    EXPECT_TRUE(options.HasCaption());
    EXPECT_EQ(options.caption, "");
    EXPECT_GE(probe.OptionsPanel()->GetSize().x, 200);
    // The information pane is bounded in height only, and its panel's actual height is checked
    // against that bound.
    const wxAuiPaneInfo& info = manager.GetPane(probe.InfoPanel());
    EXPECT_EQ(info.dock_direction, wxAUI_DOCK_BOTTOM);
    EXPECT_EQ(info.dock_row, 1);
    EXPECT_EQ(info.min_size, wxSize(-1, 150));
    EXPECT_EQ(info.floating_size, wxSize(37, 54));
    EXPECT_FALSE(info.HasCloseButton());
    EXPECT_TRUE(info.IsResizable());
    EXPECT_GE(probe.InfoPanel()->GetSize().y, 150);

    // Menus: "File" with its three items, "Help" with "About"; "Exit" is 1000 with Alt+F4.
    wxMenuBar* menus = frame->GetMenuBar();
    ASSERT_EQ(menus->GetMenuCount(), 2u);
    EXPECT_EQ(menus->GetMenuLabelText(0), "File");
    EXPECT_EQ(menus->GetMenuLabelText(1), "Help");
    std::vector<wxString> fileItems;
    for (wxMenuItem* item : menus->GetMenu(0)->GetMenuItems())
        fileItems.push_back(item->GetItemLabelText());
    EXPECT_EQ(fileItems, (std::vector<wxString>{"Load Video", "Load Images", "Exit"}));
    // Exit is looked up by its fixed id, the same id the routing case sends to reach OnExit.
    wxMenuItem* exitItem = menus->GetMenu(0)->FindItem(1000);
    ASSERT_NE(exitItem, nullptr);
    EXPECT_EQ(exitItem->GetHelp(), "Exit the application");
    // GetAccel returns a newly allocated entry that the caller owns, which is why it is deleted
    // once read.
    wxAcceleratorEntry* accel = exitItem->GetAccel();
    ASSERT_NE(accel, nullptr);
    EXPECT_EQ(accel->GetFlags(), wxACCEL_ALT);
    EXPECT_EQ(accel->GetKeyCode(), WXK_F4);
    delete accel;
    // The ASSERT keeps FindItemByPosition(0) from being called on an empty Help menu.
    ASSERT_EQ(menus->GetMenu(1)->GetMenuItemCount(), 1u);
    EXPECT_EQ(menus->GetMenu(1)->FindItemByPosition(0)->GetItemLabelText(), "About");
}

// The fonts the layout sets, as far as the toolkit keeps them: GTK keeps no font family once a
// face is named, so the family is not part of the description.
std::string Describe(const wxFont& font) {
    // For a bold 9 pt Arial font the result is "9 pt, weight 700, upright, not underlined, Arial".
    std::string text = std::to_string(font.GetPointSize()) + " pt, weight " +
                       std::to_string(font.GetNumericWeight());
    // Any style other than normal, italic or slant alike, counts as slanted.
    text += font.GetStyle() == wxFONTSTYLE_NORMAL ? ", upright" : ", slanted";
    text += font.GetUnderlined() ? ", underlined, " : ", not underlined, ";
    return text + font.GetFaceName().ToStdString();
}

// What a control shows as its text: a label, a field's value or a choice's entries ("1|2").
std::string TextOf(wxWindow* window) {
    // A text control reports its value, not its label, so it is tested before falling back to
    // GetLabel.
    if (auto* field = dynamic_cast<wxTextCtrl*>(window))
        return field->GetValue().ToStdString();
    if (auto* choice = dynamic_cast<wxChoice*>(window)) {
        std::string entries;
        // The separator goes before every entry except the first, so the entries "1", "2" and "3"
        // give "1|2|3".
        for (const wxString& entry : choice->GetStrings())
            entries += (entries.empty() ? "" : "|") + entry.ToStdString();
        return entries;
    }
    // Everything else reports its label, which is empty for the bitmap buttons.
    return window->GetLabel().ToStdString();
}

// The font the toolkit gives a window of its kind that sets none of its own: GTK draws gauges
// smaller than the rest.
wxFont ToolkitFont(wxWindow* window) {
    // Gauges take the default font of their class, and every other window takes the system GUI
    // font.
    if (dynamic_cast<wxGauge*>(window) != nullptr)
        return wxGauge::GetClassDefaultAttributes().font;
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

// Plain expects the toolkit's own font for the window's kind; Section and CalibrationButton expect
// the fonts the layout sets.
enum class FontKind { Plain, Section, CalibrationButton };

// Every window of the three panes, in the order of creation (which the keyboard follows): the
// texts are the program's own, odd spelling included, and must not change by accident.
TEST_F(MainFrameLayoutTest, EveryControlShowsItsOwnTextUnderItsOwnName) {
    MainFrame* frame = new MainFrame();
    frame->Show();
    PumpEvents();
    MainFrameProbe probe(*frame);

    // A row's tip is the exact tooltip expected, where "" means none; a null text skips the text
    // comparison only.
    struct Control {
        const char* member;
        const char* text; // null: a control without a text of its own
        const char* name;
        FontKind font;
        const char* tip;
    };
    using F = FontKind;
    // The rows are matched to GetChildren one by one, so their order must be the panel's creation
    // order.
    const Control viewPane[] = {
        {"m_display", nullptr, "panel", F::Plain, ""},
        {"m_videoGauge", nullptr, "gauge", F::Plain, ""},
        {"m_frameSlider", nullptr, "slider", F::Plain, ""},
        {"m_prevButton", "", "button", F::Plain, "Go to previous calibration frame"},
        {"m_removeButton", "", "button", F::Plain, "Remove this calibration frame"},
        {"m_nextButton", "", "button", F::Plain, "Go to next calibration frame"},
    };
    const Control optionsPane[] = {
        {"m_boardSquareLabel", "Board Square Size", "staticText", F::Section, ""},
        {"m_squareXLabel", "X [mm]", "staticText", F::Plain, ""},
        {"m_squareXSpin", nullptr, "wxSpinCtrl", F::Plain, ""},
        {"m_squareYLabel", "Y [mm]", "staticText", F::Plain, ""},
        {"m_squareYSpin", nullptr, "wxSpinCtrl", F::Plain, ""},
        {"m_calibOptionsLabel", "Calibration options", "staticText", F::Section, ""},
        {"m_coeffsLabel", "Distort coefficients", "staticText", F::Plain, ""},
        {"m_coeffsChoice", "1|2|3|4|5|6", "choice", F::Plain, ""},
        {"m_ignoreTangentCheck", "Ignore Tangent Distortion", "check", F::Plain, ""},
        {"m_getCalibrationButton", "Get Calibration", "button", F::CalibrationButton, ""},
        {"m_calibGauge", nullptr, "gauge", F::Plain, ""},
        {"m_saveCalibrationButton", "Save Calibration", "button", F::Plain, ""},
    };
    const Control infoPane[] = {
        {"m_mediaInfoLabel", "Media Info", "staticText", F::Section, ""},
        {"m_widthLabel", "Width [px]", "staticText", F::Plain, ""},
        {"m_widthText", "", "text", F::Plain, ""},
        {"m_heightLabel", "Height [px]", "staticText", F::Plain, ""},
        {"m_heightText", "", "text", F::Plain, ""},
        {"m_fpsLabel", "FPS", "staticText", F::Plain, ""},
        {"m_fpsText", "", "text", F::Plain, ""},
        {"m_sensorSizeLabel", "Sensor size (set this)", "staticText", F::Section,
         "Physical size of the sensor will influence estimated Focal lenght in mm. If you don't "
         "know the value just left the default one."},
        {"m_sensorWidthLabel", "Width [mm]", "staticText", F::Plain, ""},
        {"m_sensorWidthSpin", nullptr, "wxSpinCtrl", F::Plain, ""},
        {"m_sensorHeightLabel", "Height [mm]", "staticText", F::Plain, ""},
        {"m_sensorHeightSpin", nullptr, "wxSpinCtrl", F::Plain, ""},
        {"m_focalLengthLabel", "Focal Length", "staticText", F::Section, ""},
        {"m_focalMmLabel", "f [mm]", "staticText", F::Plain, ""},
        {"m_focalMmText", "", "text", F::Plain, ""},
        {"m_fxLabel", "fx [px]", "staticText", F::Plain, ""},
        {"m_fxText", "", "text", F::Plain, ""},
        {"m_fyLabel", "fy [px]", "staticText", F::Plain, ""},
        {"m_fyText", "", "text", F::Plain, ""},
        {"m_opticalCenterLabel", "Optical Center", "staticText", F::Section, ""},
        {"m_cxLabel", "x [px]", "staticText", F::Plain, ""},
        {"m_cxText", "", "text", F::Plain, ""},
        {"m_cyLabel", "y [px]", "staticText", F::Plain, ""},
        {"m_cyText", "", "text", F::Plain, ""},
        {"m_tangentLabel", "Distortion Coeffs (tangent)", "staticText", F::Section, ""},
        {"m_p1Label", "p1", "staticText", F::Plain, ""},
        {"m_p1Text", "", "text", F::Plain, ""},
        {"m_p2Label", "p2", "staticText", F::Plain, ""},
        {"m_p2Text", "", "text", F::Plain, ""},
        {"m_radialLabel", "Distortion Coeffs (radial)", "staticText", F::Section, ""},
        {"m_k1Label", "k1", "staticText", F::Plain, ""},
        {"m_k1Text", "", "text", F::Plain, ""},
        {"m_k4Label", "k4", "staticText", F::Plain, ""},
        {"m_k4Text", "", "text", F::Plain, ""},
        {"m_k2Label", "k2", "staticText", F::Plain, ""},
        {"m_k2Text", "", "text", F::Plain, ""},
        {"m_k5Label", "k5", "staticText", F::Plain, ""},
        {"m_k5Text", "", "text", F::Plain, ""},
        {"m_k3Label", "k3", "staticText", F::Plain, ""},
        {"m_k3Text", "", "text", F::Plain, ""},
        {"m_k6Label", "k6", "staticText", F::Plain, ""},
        {"m_k6Text", "", "text", F::Plain, ""},
    };
    // Each pane is described by a pair of pointers into its row array, so all three can be walked
    // by one loop.
    struct Pane {
        const char* what;
        wxPanel* panel;
        const Control* begin;
        const Control* end;
    };
    const Pane panes[] = {
        {"image pane", probe.ViewPanel(), std::begin(viewPane), std::end(viewPane)},
        {"options pane", probe.OptionsPanel(), std::begin(optionsPane), std::end(optionsPane)},
        {"information pane", probe.InfoPanel(), std::begin(infoPane), std::end(infoPane)},
    };
    // The expected layout fonts, written in the form that Describe produces.
    const std::string sectionFont = "9 pt, weight 700, upright, not underlined, Arial";
    const std::string buttonFont = "11 pt, weight 700, upright, not underlined, Arial";
    for (const Pane& pane : panes) {
        EXPECT_EQ(pane.panel->GetName().ToStdString(), "panel") << pane.what;
        const wxWindowList& children = pane.panel->GetChildren();
        // Matching the counts first keeps the child iterator from running past the end of the list
        // while the rows are walked.
        ASSERT_EQ(children.size(), size_t(pane.end - pane.begin)) << "windows in the " << pane.what;
        auto child = children.begin();
        for (const Control* row = pane.begin; row != pane.end; ++row, ++child) {
            wxWindow* window = *child;
            // For example "options pane, window 3 (m_squareXSpin)", giving the 1-based position
            // and the member name.
            const std::string where = std::string(pane.what) + ", window " +
                                      std::to_string(row - pane.begin + 1) + " (" + row->member +
                                      ")";
            if (row->text != nullptr) {
                EXPECT_EQ(TextOf(window), row->text) << where;
            }
            EXPECT_EQ(window->GetName().ToStdString(), row->name) << where;
            EXPECT_EQ(window->GetToolTipText().ToStdString(), row->tip) << where;
            // Section and calibration-button rows expect the fixed strings; every other row
            // expects the toolkit font for that window's kind, described the same way so that the
            // two strings compare.
            const std::string expectedFont = row->font == F::Section ? sectionFont
                                             : row->font == F::CalibrationButton
                                                 ? buttonFont
                                                 : Describe(ToolkitFont(window));
            EXPECT_EQ(Describe(window->GetFont()), expectedFont) << where;
        }
    }
    EXPECT_EQ(frame->GetTitle(), "Focalith");
    EXPECT_EQ(frame->GetName().ToStdString(), "frame");
    EXPECT_EQ(probe.StatusBar()->GetName().ToStdString(), "status_line");

    // The menus' items with their accelerators and the help texts the status line shows.
    struct Item {
        wxMenu* menu;
        size_t position;
        const char* text;
        const char* help;
    };
    // GetItemLabel keeps the accelerator after a tab, which is why Exit reads "Exit\tAlt+F4" here
    // while the first case's GetItemLabelText gave plain "Exit".
    const Item items[] = {
        {probe.FileMenu(), 0, "Load Video", ""},
        {probe.FileMenu(), 1, "Load Images", ""},
        {probe.FileMenu(), 2, "Exit\tAlt+F4", "Exit the application"},
        {probe.HelpMenu(), 0, "About", ""},
    };
    for (const Item& item : items) {
        // The ASSERT keeps FindItemByPosition from being asked for a position past the end of the
        // menu.
        ASSERT_LT(item.position, item.menu->GetMenuItemCount()) << item.text;
        const wxMenuItem* found = item.menu->FindItemByPosition(item.position);
        EXPECT_EQ(found->GetItemLabel().ToStdString(), item.text) << "menu item " << item.position;
        EXPECT_EQ(found->GetHelp().ToStdString(), item.help) << item.text;
    }
}

// Records which of the fifteen handlers each event reaches; the log outlives the window.
class RecordingLayout : public MainFrame_design {
public:
    // The layout is built with no parent, any id and the title "recording"; the log is borrowed by
    // reference, so the vector must outlive every event the window handles.
    explicit RecordingLayout(std::vector<std::string>& log)
        : MainFrame_design(nullptr, wxID_ANY, "recording"), m_log(log) {}

    using MainFrame_design::m_frameSlider;
    using MainFrame_design::m_getCalibrationButton;
    using MainFrame_design::m_menuFile;
    using MainFrame_design::m_menuHelp;
    using MainFrame_design::m_nextButton;
    using MainFrame_design::m_prevButton;
    using MainFrame_design::m_removeButton;
    using MainFrame_design::m_saveCalibrationButton;
    using MainFrame_design::m_sensorHeightSpin;
    using MainFrame_design::m_sensorWidthSpin;

protected:
    // No override calls Skip or Veto, so a close request is recorded and then goes no further: the
    // window stays alive.
    void OnClose(wxCloseEvent&) override { m_log.push_back("OnClose"); }
    void OnIdle(wxIdleEvent&) override { m_log.push_back("OnIdle"); }
    void OnUpdateUI(wxUpdateUIEvent&) override { m_log.push_back("OnUpdateUI"); }
    void OnLoadVideo(wxCommandEvent&) override { m_log.push_back("OnLoadVideo"); }
    void OnLoadImages(wxCommandEvent&) override { m_log.push_back("OnLoadImages"); }
    void OnExit(wxCommandEvent&) override { m_log.push_back("OnExit"); }
    void OnAbout(wxCommandEvent&) override { m_log.push_back("OnAbout"); }
    void OnSliderPaint(wxPaintEvent&) override { m_log.push_back("OnSliderPaint"); }
    void OnSliderScroll(wxScrollEvent&) override { m_log.push_back("OnSliderScroll"); }
    void OnPrevFrame(wxCommandEvent&) override { m_log.push_back("OnPrevFrame"); }
    void OnRemoveFrame(wxCommandEvent&) override { m_log.push_back("OnRemoveFrame"); }
    void OnNextFrame(wxCommandEvent&) override { m_log.push_back("OnNextFrame"); }
    void OnGetCalibration(wxCommandEvent&) override { m_log.push_back("OnGetCalibration"); }
    void OnSaveCalibration(wxCommandEvent&) override { m_log.push_back("OnSaveCalibration"); }
    void OnSensorSizeChanged(wxSpinEvent&) override { m_log.push_back("OnSensorSizeChanged"); }

private:
    // A reference and not a copy, so the test reads every entry the handlers push.
    std::vector<std::string>& m_log;
};

TEST_F(MainFrameLayoutTest, EachControlReachesItsOwnHandler) {
    std::vector<std::string> log;
    // Construction may already queue idle and update events, so the log is cleared before the
    // actions start.
    RecordingLayout* frame = new RecordingLayout(log);
    // Idle and update events come whenever the toolkit likes; they are checked on their own.
    log.clear();

    struct Action {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> reached;
    };
    wxMenu* file = frame->m_menuFile;
    // Menu items are reached through SendEvent with the id found by their label, except Exit,
    // which goes by its fixed id; the buttons, slider and spins are driven as a user would drive
    // them.
    const std::vector<Action> actions = {
        {"Load Video", [&] { file->SendEvent(ItemId(file, "Load Video")); }, {"OnLoadVideo"}},
        {"Load Images", [&] { file->SendEvent(ItemId(file, "Load Images")); }, {"OnLoadImages"}},
        {"Exit", [&] { file->SendEvent(1000); }, {"OnExit"}},
        {"About",
         [&] { frame->m_menuHelp->SendEvent(ItemId(frame->m_menuHelp, "About")); },
         {"OnAbout"}},
        {"slider: every scroll type",
         [&] {
             // Each of the nine scroll types must reach OnSliderScroll once, which is why the
             // expected list holds nine equal entries.
             for (wxEventType type :
                  {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP,
                   wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN,
                   wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
                 Scroll(frame->m_frameSlider, type);
         },
         std::vector<std::string>(9, "OnSliderScroll")},
        {"previous", [&] { Click(frame->m_prevButton); }, {"OnPrevFrame"}},
        {"remove", [&] { Click(frame->m_removeButton); }, {"OnRemoveFrame"}},
        {"next", [&] { Click(frame->m_nextButton); }, {"OnNextFrame"}},
        {"Get Calibration", [&] { Click(frame->m_getCalibrationButton); }, {"OnGetCalibration"}},
        {"Save Calibration", [&] { Click(frame->m_saveCalibrationButton); }, {"OnSaveCalibration"}},
        {"sensor width",
         [&] { ChangeSpin(frame->m_sensorWidthSpin, 20); },
         {"OnSensorSizeChanged"}},
        {"sensor height",
         [&] { ChangeSpin(frame->m_sensorHeightSpin, 20); },
         {"OnSensorSizeChanged"}},
        {"close request", [&] { frame->Close(); }, {"OnClose"}},
    };
    // The log is cleared before each action, and idle and update entries are filtered out, so only
    // the handlers the action itself reached are compared.
    for (const Action& action : actions) {
        log.clear();
        action.act();
        std::vector<std::string> reached;
        for (const std::string& entry : log)
            if (entry != "OnIdle" && entry != "OnUpdateUI")
                reached.push_back(entry);
        EXPECT_EQ(reached, action.reached) << action.what;
    }

    // GTK sends no paint event to a native slider; the slider gets a copy of one that the
    // toolkit sent to its panel.
    frame->Show();
    // Only the first paint event is cloned; Skip lets the panel still paint normally.
    std::unique_ptr<wxEvent> paint;
    auto keepPaint = [&](wxPaintEvent& event) {
        if (!paint)
            paint.reset(event.Clone());
        event.Skip();
    };
    // The slider's parent is the image pane's panel, as the second case's child walk shows.
    wxPanel* panel = static_cast<wxPanel*>(frame->m_frameSlider->GetParent());
    panel->Bind(wxEVT_PAINT, keepPaint);
    panel->Refresh();
    // The ASSERT stops the case before the null clone would be dereferenced below.
    ASSERT_TRUE(WaitFor([&] { return paint != nullptr; }));
    panel->Unbind(wxEVT_PAINT, keepPaint);
    log.clear();
    // The event object and the id are retargeted so that the copy reads as the slider's own paint
    // event; HandleWindowEvent then dispatches it at once through the slider's handlers.
    paint->SetEventObject(frame->m_frameSlider);
    paint->SetId(frame->m_frameSlider->GetId());
    frame->m_frameSlider->HandleWindowEvent(*paint);
    EXPECT_EQ(log, std::vector<std::string>{"OnSliderPaint"});

    log.clear();
    // Idle and update events are sent directly to the frame, so each reaches its handler exactly
    // once, with nothing from the toolkit mixed in.
    wxIdleEvent idle;
    frame->HandleWindowEvent(idle);
    EXPECT_EQ(log, std::vector<std::string>{"OnIdle"});
    log.clear();
    // The update event carries the frame's id and object, as the toolkit would set them.
    wxUpdateUIEvent update(frame->GetId());
    update.SetEventObject(frame);
    frame->HandleWindowEvent(update);
    EXPECT_EQ(log, std::vector<std::string>{"OnUpdateUI"});

    // The recording OnClose vetoes nothing but closes nothing either.
    EXPECT_FALSE(frame->IsBeingDeleted());
    // The recording OnClose left the frame in place, so it has to be destroyed explicitly.
    frame->Destroy();
}

TEST_F(MainFrameLayoutTest, TheLayoutAloneLetsEveryEventPassOn) {
    // The bare layout, whose handlers are not overridden.
    MainFrame_design* frame = new MainFrame_design(nullptr, wxID_ANY, "plain");
    frame->Show();
    // The weak reference turns null once the frame is really destroyed, which is what the wait
    // below watches for.
    wxWeakRef<wxWindow> alive(frame);
    // The default handling of a close request destroys the frame.
    frame->Close();
    EXPECT_TRUE(WaitFor([&] { return !alive; }));
}

// Once the layout's destructor has run, the frame, the slider, the five buttons and the two
// sensor spin controls have no connection left to the frame, also while the child windows are
// being destroyed: each child is asked when its own destruction begins.
TEST_F(MainFrameLayoutTest, TheDestructorUndoesEveryConnection) {
    std::vector<std::string> log;
    RecordingLayout* frame = new RecordingLayout(log);
    // Each control with every event type the layout connects on it to the frame.
    struct Source {
        wxWindow* window;
        std::vector<wxEventType> types;
    };
    const std::vector<Source> sources = {
        {frame->m_frameSlider,
         {wxEVT_PAINT, wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP,
          wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN,
          wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED}},
        {frame->m_prevButton, {wxEVT_BUTTON}},
        {frame->m_removeButton, {wxEVT_BUTTON}},
        {frame->m_nextButton, {wxEVT_BUTTON}},
        {frame->m_getCalibrationButton, {wxEVT_BUTTON}},
        {frame->m_saveCalibrationButton, {wxEVT_BUTTON}},
        {frame->m_sensorWidthSpin, {wxEVT_SPINCTRL}},
        {frame->m_sensorHeightSpin, {wxEVT_SPINCTRL}},
    };
    // The frame's own event types, which the layout connects on the frame itself.
    const std::vector<wxEventType> frameTypes = {wxEVT_CLOSE_WINDOW, wxEVT_IDLE, wxEVT_UPDATE_UI};
    // Kept as a plain pointer so that the destroy handlers can still name the frame as the sink
    // while its destruction is under way.
    wxEvtHandler* frameHandler = frame;

    // While the layout lives, the same question finds every connection (and removes it, so this
    // frame is only looked at).
    {
        // A second layout, used only to show that the same Disconnect call does find a live
        // connection.
        std::vector<std::string> otherLog;
        RecordingLayout* other = new RecordingLayout(otherLog);
        const std::vector<wxWindow*> windows = {
            other->m_frameSlider,     other->m_prevButton,           other->m_removeButton,
            other->m_nextButton,      other->m_getCalibrationButton, other->m_saveCalibrationButton,
            other->m_sensorWidthSpin, other->m_sensorHeightSpin};
        // The window list follows the order of sources, so sources[i].types gives the types of
        // windows[i].
        for (size_t i = 0; i < windows.size(); ++i)
            for (wxEventType type : sources[i].types)
                EXPECT_TRUE(windows[i]->Disconnect(wxID_ANY, type, nullptr, nullptr, other))
                    << windows[i]->GetName() << " " << type;
        // The frame's own connections are queried with no sink, the form the teardown check below
        // uses as well.
        for (wxEventType type : frameTypes)
            EXPECT_TRUE(other->Disconnect(wxID_ANY, type, nullptr, nullptr, nullptr)) << type;
        other->Destroy();
    }

    // Counts the watched windows whose own destruction was seen, so a handler that never ran is
    // caught at the end.
    int checked = 0;
    for (const Source& source : sources) {
        wxWindow* window = source.window;
        const std::vector<wxEventType> types = source.types;
        // The window and its types are captured by value, because the handler runs while that
        // window is being torn down; the counter and the frame's types live until the case ends.
        window->Bind(wxEVT_DESTROY, [=, &checked, &frameTypes](wxWindowDestroyEvent& event) {
            event.Skip();
            // Destroy events from other windows can reach this handler too; only the window's own
            // destruction is counted and checked.
            if (event.GetWindow() != window)
                return;
            ++checked;
            for (wxEventType type : types)
                EXPECT_FALSE(window->Disconnect(wxID_ANY, type, nullptr, nullptr, frameHandler))
                    << window->GetName() << " still connected for event type " << type;
            // The frame's connections are checked again at every child's destruction, so they must
            // be gone before the first child goes.
            for (wxEventType type : frameTypes)
                EXPECT_FALSE(frameHandler->Disconnect(wxID_ANY, type, nullptr, nullptr, nullptr))
                    << "the frame is still connected for event type " << type;
        });
    }
    log.clear();
    wxWeakRef<wxWindow> alive(frame);
    // Destroy is deferred to the event loop, so the case waits for the weak reference to clear
    // before counting.
    frame->Destroy();
    ASSERT_TRUE(WaitFor([&] { return !alive; }));
    EXPECT_EQ(checked, static_cast<int>(sources.size()));
    // During teardown only idle and update handlers may run; any other entry means an event
    // reached a handler while the frame was being destroyed.
    for (const std::string& entry : log)
        EXPECT_TRUE(entry == "OnIdle" || entry == "OnUpdateUI") << entry;
}

} // namespace
