/*
 * Builds the main window's widgets, layout and event wiring; the derived controller overrides the
 * virtual handlers and fills the fields. The constructor creates the menus and the status bar,
 * then three panes placed by the AUI manager: a centre image pane with the display, a hidden
 * progress gauge, the frame slider and three navigation buttons; a fixed left options pane with
 * board and distortion settings and the calibration buttons; and a resizable bottom pane of
 * read-only result fields and the sensor size spins. The helpers in the anonymous namespace build
 * the widget kinds that repeat. Connections are made only after the layout is finished, and the
 * destructor undoes every Connect before it releases the AUI manager.
 */
#include "MainFrame_design.h"

#include "FocalithIcons.h"

#include <wx/font.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/tooltip.h>

namespace {

// Every scroll event of the frame slider goes to the one handler, in this order.
const wxEventType sliderScrollEvents[] = {
    wxEVT_SCROLL_TOP,        wxEVT_SCROLL_BOTTOM,       wxEVT_SCROLL_LINEUP,
    wxEVT_SCROLL_LINEDOWN,   wxEVT_SCROLL_PAGEUP,       wxEVT_SCROLL_PAGEDOWN,
    wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED,
};

// Builds a new bold 9-point Arial font on each call. Every section heading in the options and
// information panes uses it.
wxFont SectionFont() {
    return wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial");
}

// Wrap(-1) turns wrapping off, so each label stays on one line and keeps its natural width in the
// grids and rows.
wxStaticText* NewLabel(wxWindow* parent, const wxString& text) {
    wxStaticText* label =
        new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    label->Wrap(-1);
    return label;
}

wxStaticText* NewSectionLabel(wxWindow* parent, const wxString& text) {
    wxStaticText* label = NewLabel(parent, text);
    label->SetFont(SectionFont());
    return label;
}

// The field is read-only, so the user cannot type into it. Only code sets its value.
wxTextCtrl* NewField(wxWindow* parent) {
    return new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                          wxTE_READONLY, wxDefaultValidator, "text");
}

// The range is 1 to 1000, so a sensor side of zero cannot be entered. The board square spins allow
// zero. The 100 px maximum width stops the flex grid from stretching the spin across the column.
wxSpinCtrl* NewSensorSpin(wxWindow* parent, int initial) {
    wxSpinCtrl* spin =
        new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                       wxSP_ARROW_KEYS, 1, 1000, initial, "wxSpinCtrl");
    spin->SetMaxSize(wxSize(100, -1));
    return spin;
}

// The button is created with no bitmap, and the icon is set afterwards. It starts disabled, so the
// previous, remove and next buttons stay inert until code enables them.
wxBitmapButton* NewIconButton(wxWindow* parent, const wxBitmap& icon, const wxString& tip) {
    wxBitmapButton* button =
        new wxBitmapButton(parent, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                           wxBU_AUTODRAW, wxDefaultValidator, "button");
    button->SetBitmap(icon);
    button->Enable(false);
    button->SetToolTip(tip);
    return button;
}

// A label and its read-only field, each added to `sizer` right after it is made: the label
// centred, the field with `fieldFlags`.
wxTextCtrl* AddLabelledField(wxSizer* sizer, wxWindow* parent, wxStaticText*& label,
                             const wxString& text, int fieldFlags) {
    label = NewLabel(parent, text);
    sizer->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxTextCtrl* field = NewField(parent);
    sizer->Add(field, 0, fieldFlags, 5);
    return field;
}

// Zero rows and two columns means the grid grows a row for every two items added. Items must
// therefore be added in label-then-field pairs, or the columns shift.
wxFlexGridSizer* NewLabelGrid() {
    wxFlexGridSizer* grid = new wxFlexGridSizer(0, 2, 0, 0);
    grid->SetFlexibleDirection(wxBOTH);
    grid->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    return grid;
}

} // namespace

// The stream, the image and the bitmap are each built once, on first use; the stream reads the
// stored bytes in place.
wxBitmap& GetPrevIcon() {
    // The three statics are function-local, so each is built on the first call only. They are
    // built in declaration order: stream, then image, then bitmap, each from the one before. A
    // depth of -1 gives the bitmap the screen's depth.
    static wxMemoryInputStream stream(kPrevIconPng, kPrevIconPngSize);
    static wxImage image(stream, wxBITMAP_TYPE_PNG, -1);
    static wxBitmap bitmap(image, -1);
    return bitmap;
}

// Same once-only pattern as the previous icon, over the remove icon's bytes.
wxBitmap& GetRemoveIcon() {
    static wxMemoryInputStream stream(kRemoveIconPng, kRemoveIconPngSize);
    static wxImage image(stream, wxBITMAP_TYPE_PNG, -1);
    static wxBitmap bitmap(image, -1);
    return bitmap;
}

// Same once-only pattern again, over the next icon's bytes.
wxBitmap& GetNextIcon() {
    static wxMemoryInputStream stream(kNextIconPng, kNextIconPngSize);
    static wxImage image(stream, wxBITMAP_TYPE_PNG, -1);
    static wxBitmap bitmap(image, -1);
    return bitmap;
}

// The manager is constructed with no managed window. The frame is attached to it in the first
// lines of the body, once the frame itself exists.
MainFrame_design::MainFrame_design(wxWindow* parent, wxWindowID id, const wxString& title,
                                   const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style, "frame"), m_mgr(nullptr, wxAUI_MGR_DEFAULT) {
    // Default size hints place no minimum or maximum on the frame.
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    m_mgr.SetManagedWindow(this);
    m_mgr.SetFlags(wxAUI_MGR_DEFAULT);

    // Menus.
    m_menubar = new wxMenuBar(0);
    m_menuFile = new wxMenu(0);
    wxMenuItem* loadVideoItem =
        new wxMenuItem(m_menuFile, wxID_ANY, "Load Video", wxEmptyString, wxITEM_NORMAL, nullptr);
    m_menuFile->Append(loadVideoItem);
    wxMenuItem* loadImagesItem =
        new wxMenuItem(m_menuFile, wxID_ANY, "Load Images", wxEmptyString, wxITEM_NORMAL, nullptr);
    m_menuFile->Append(loadImagesItem);
    // The text after the tab is shown as the item's accelerator. Unlike the other items, this one
    // gets a fixed identifier rather than wxID_ANY.
    wxMenuItem* exitItem = new wxMenuItem(m_menuFile, 1000, wxString("Exit") + '\t' + "Alt+F4",
                                          "Exit the application", wxITEM_NORMAL, nullptr);
    m_menuFile->Append(exitItem);
    m_menubar->Append(m_menuFile, "File");
    m_menuHelp = new wxMenu(0);
    wxMenuItem* aboutItem =
        new wxMenuItem(m_menuHelp, wxID_ANY, "About", wxEmptyString, wxITEM_NORMAL, nullptr);
    m_menuHelp->Append(aboutItem);
    m_menubar->Append(m_menuHelp, "Help");
    SetMenuBar(m_menubar);

    // One status field, with a size grip in the corner.
    m_statusBar = CreateStatusBar(1, wxSTB_SIZEGRIP, wxID_ANY, "status_line");

    // Image pane.
    m_viewPanel =
        new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    // As the centre pane, this panel takes whatever space the docked left and bottom panes leave.
    m_mgr.AddPane(m_viewPanel, wxAuiPaneInfo().CentrePane().Layer(10));

    wxBoxSizer* viewSizer = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 lets the display take all spare height. The gauge, slider and button row keep
    // their natural heights below it.
    m_display = new wxVideoDisplay(m_viewPanel);
    viewSizer->Add(m_display, 1, wxEXPAND, 0);

    // The gauge range of 0 to 100 matches the percentage that the progress reports carry. A hidden
    // gauge takes no room in the sizer, so showing it needs a relayout.
    m_videoGauge = new wxGauge(m_viewPanel, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize,
                               wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
    m_videoGauge->SetValue(0);
    m_videoGauge->Hide();
    viewSizer->Add(m_videoGauge, 0, wxEXPAND | wxALL, 5);

    // The slider starts at value 0 with a range of 0 to 1. Its paint and scroll events are routed
    // to the frame further down.
    m_frameSlider = new wxSlider(m_viewPanel, wxID_ANY, 0, 0, 1, wxDefaultPosition, wxDefaultSize,
                                 wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_SELRANGE,
                                 wxDefaultValidator, "slider");
    viewSizer->Add(m_frameSlider, 0, wxEXPAND | wxALL, 5);

    wxBoxSizer* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    m_prevButton = NewIconButton(m_viewPanel, GetPrevIcon(), "Go to previous calibration frame");
    buttonRow->Add(m_prevButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_removeButton = NewIconButton(m_viewPanel, GetRemoveIcon(), "Remove this calibration frame");
    buttonRow->Add(m_removeButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_nextButton = NewIconButton(m_viewPanel, GetNextIcon(), "Go to next calibration frame");
    buttonRow->Add(m_nextButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The button row is centred horizontally rather than expanded, so the three icons stay
    // grouped.
    viewSizer->Add(buttonRow, 0, wxALIGN_CENTER_HORIZONTAL, 0);

    m_viewPanel->SetSizer(viewSizer);
    m_viewPanel->Layout();
    // Fit sizes the panel to the sizer's minimum, which the AUI manager then uses for the pane.
    viewSizer->Fit(m_viewPanel);

    // Options pane.
    m_optionsPanel =
        new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    // The options pane cannot be closed, moved or floated, and never becomes narrower than 200 px.
    m_mgr.AddPane(m_optionsPanel, wxAuiPaneInfo()
                                      .Left()
                                      .Layer(0)
                                      .Row(0)
                                      .CloseButton(false)
                                      .Movable(false)
                                      .Floatable(false)
                                      .MinSize(wxSize(200, -1)));

    wxBoxSizer* optionsSizer = new wxBoxSizer(wxVERTICAL);
    m_boardSquareLabel = NewSectionLabel(m_optionsPanel, "Board Square Size");
    optionsSizer->Add(m_boardSquareLabel, 0, wxLEFT | wxRIGHT | wxTOP, 5);

    wxBoxSizer* rowX = new wxBoxSizer(wxHORIZONTAL);
    m_squareXLabel = NewLabel(m_optionsPanel, "X [mm]");
    rowX->Add(m_squareXLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Board square side in millimetres: 0 to 1000, starting at 25.
    m_squareXSpin = new wxSpinCtrl(m_optionsPanel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, wxSP_ARROW_KEYS, 0, 1000, 25, "wxSpinCtrl");
    rowX->Add(m_squareXSpin, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    optionsSizer->Add(rowX, 0, wxEXPAND | wxLEFT, 10);

    wxBoxSizer* rowY = new wxBoxSizer(wxHORIZONTAL);
    m_squareYLabel = NewLabel(m_optionsPanel, "Y [mm]");
    rowY->Add(m_squareYLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Same range and start value as the X side.
    m_squareYSpin = new wxSpinCtrl(m_optionsPanel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, wxSP_ARROW_KEYS, 0, 1000, 25, "wxSpinCtrl");
    rowY->Add(m_squareYSpin, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    optionsSizer->Add(rowY, 0, wxEXPAND | wxLEFT, 10);

    // An empty zero-size item whose top and bottom borders of 10 px separate the board section
    // from the calibration section.
    optionsSizer->Add(0, 0, 0, wxEXPAND | wxTOP | wxBOTTOM, 10);

    m_calibOptionsLabel = NewSectionLabel(m_optionsPanel, "Calibration options");
    optionsSizer->Add(m_calibOptionsLabel, 0, wxALL, 5);

    wxBoxSizer* rowCoeffs = new wxBoxSizer(wxHORIZONTAL);
    m_coeffsLabel = NewLabel(m_optionsPanel, "Distort coefficients");
    rowCoeffs->Add(m_coeffsLabel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Six choices, one per possible coefficient count.
    const wxString coeffsChoices[] = {"1", "2", "3", "4", "5", "6"};
    m_coeffsChoice =
        new wxChoice(m_optionsPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                     WXSIZEOF(coeffsChoices), coeffsChoices, 0, wxDefaultValidator, "choice");
    // Index 2 selects the third entry, "3", as the starting choice.
    m_coeffsChoice->SetSelection(2);
    rowCoeffs->Add(m_coeffsChoice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    optionsSizer->Add(rowCoeffs, 0, wxEXPAND | wxLEFT, 10);

    m_ignoreTangentCheck =
        new wxCheckBox(m_optionsPanel, wxID_ANY, "Ignore Tangent Distortion", wxDefaultPosition,
                       wxDefaultSize, 0, wxDefaultValidator, "check");
    optionsSizer->Add(m_ignoreTangentCheck, 0, wxLEFT | wxTOP | wxBOTTOM, 10);

    optionsSizer->Add(0, 0, 0, wxEXPAND | wxTOP | wxBOTTOM, 10);

    // The button is drawn in bold 11-point text, is at least 50 px tall, and starts disabled. Code
    // elsewhere must enable it.
    m_getCalibrationButton =
        new wxButton(m_optionsPanel, wxID_ANY, "Get Calibration", wxDefaultPosition, wxDefaultSize,
                     0, wxDefaultValidator, "button");
    m_getCalibrationButton->SetFont(
        wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
    m_getCalibrationButton->Enable(false);
    m_getCalibrationButton->SetMinSize(wxSize(-1, 50));
    optionsSizer->Add(m_getCalibrationButton, 0, wxEXPAND | wxALL, 5);

    // Hidden at start, like the video gauge, and also scaled to 100.
    m_calibGauge = new wxGauge(m_optionsPanel, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize,
                               wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
    m_calibGauge->SetValue(0);
    m_calibGauge->Hide();
    optionsSizer->Add(m_calibGauge, 0, wxEXPAND | wxALL, 5);

    m_saveCalibrationButton =
        new wxButton(m_optionsPanel, wxID_ANY, "Save Calibration", wxDefaultPosition, wxDefaultSize,
                     0, wxDefaultValidator, "button");
    // Disabled at start, so nothing can be saved before code enables the button.
    m_saveCalibrationButton->Enable(false);
    optionsSizer->Add(m_saveCalibrationButton, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    m_optionsPanel->SetSizer(optionsSizer);
    m_optionsPanel->Layout();
    optionsSizer->Fit(m_optionsPanel);

    // Information pane.
    m_infoPanel =
        new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    // The bottom pane can be resized but not closed, and keeps a height of at least 150 px.
    m_mgr.AddPane(m_infoPanel, wxAuiPaneInfo()
                                   .Bottom()
                                   .CloseButton(false)
                                   .Dock()
                                   .Resizable()
                                   .FloatingSize(wxSize(37, 54))
                                   .Row(1)
                                   .MinSize(wxSize(-1, 150)));

    wxBoxSizer* paneSizer = new wxBoxSizer(wxHORIZONTAL);
    // Flags shared by most labels and fields: vertically centred, with a 5 px border on every
    // side.
    const int centred = wxALIGN_CENTER_VERTICAL | wxALL;

    wxBoxSizer* mediaColumn = new wxBoxSizer(wxVERTICAL);
    m_mediaInfoLabel = NewSectionLabel(m_infoPanel, "Media Info");
    mediaColumn->Add(m_mediaInfoLabel, 0, wxALL, 5);
    wxFlexGridSizer* mediaGrid = NewLabelGrid();
    // The media fields get plain wxALL rather than the centred flags used by the later columns.
    m_widthText = AddLabelledField(mediaGrid, m_infoPanel, m_widthLabel, "Width [px]", wxALL);
    m_heightText = AddLabelledField(mediaGrid, m_infoPanel, m_heightLabel, "Height [px]", wxALL);
    m_fpsText = AddLabelledField(mediaGrid, m_infoPanel, m_fpsLabel, "FPS", wxALL);
    mediaColumn->Add(mediaGrid, 1, wxEXPAND | wxLEFT, 10);
    paneSizer->Add(mediaColumn, 1, wxEXPAND | wxLEFT, 5);

    wxBoxSizer* sensorColumn = new wxBoxSizer(wxVERTICAL);
    m_sensorSizeLabel = NewSectionLabel(m_infoPanel, "Sensor size (set this)");
    // The tooltip is attached to the section heading, not to the spins.
    m_sensorSizeLabel->SetToolTip(
        "Physical size of the sensor will influence estimated Focal lenght in mm. If you don't "
        "know the value just left the default one.");
    sensorColumn->Add(m_sensorSizeLabel, 0, wxALL, 5);
    wxFlexGridSizer* sensorGrid = NewLabelGrid();
    m_sensorWidthLabel = NewLabel(m_infoPanel, "Width [mm]");
    sensorGrid->Add(m_sensorWidthLabel, 0, centred, 5);
    // Starting sensor size of 36 by 24 mm.
    m_sensorWidthSpin = NewSensorSpin(m_infoPanel, 36);
    sensorGrid->Add(m_sensorWidthSpin, 0, wxALL, 5);
    m_sensorHeightLabel = NewLabel(m_infoPanel, "Height [mm]");
    sensorGrid->Add(m_sensorHeightLabel, 0, centred, 5);
    m_sensorHeightSpin = NewSensorSpin(m_infoPanel, 24);
    sensorGrid->Add(m_sensorHeightSpin, 0, wxALL, 5);
    sensorColumn->Add(sensorGrid, 1, wxEXPAND | wxLEFT, 10);
    paneSizer->Add(sensorColumn, 1, wxEXPAND, 5);

    wxBoxSizer* focalColumn = new wxBoxSizer(wxVERTICAL);
    m_focalLengthLabel = NewSectionLabel(m_infoPanel, "Focal Length");
    focalColumn->Add(m_focalLengthLabel, 0, wxALL, 5);
    wxFlexGridSizer* focalGrid = NewLabelGrid();
    m_focalMmText = AddLabelledField(focalGrid, m_infoPanel, m_focalMmLabel, "f [mm]", centred);
    m_fxText = AddLabelledField(focalGrid, m_infoPanel, m_fxLabel, "fx [px]", centred);
    m_fyText = AddLabelledField(focalGrid, m_infoPanel, m_fyLabel, "fy [px]", centred);
    focalColumn->Add(focalGrid, 1, wxEXPAND | wxLEFT, 10);
    paneSizer->Add(focalColumn, 1, wxEXPAND, 5);

    wxBoxSizer* centreColumn = new wxBoxSizer(wxVERTICAL);
    m_opticalCenterLabel = NewSectionLabel(m_infoPanel, "Optical Center");
    centreColumn->Add(m_opticalCenterLabel, 0, wxALL, 5);
    wxFlexGridSizer* centreGrid = NewLabelGrid();
    m_cxText = AddLabelledField(centreGrid, m_infoPanel, m_cxLabel, "x [px]", centred);
    m_cyText = AddLabelledField(centreGrid, m_infoPanel, m_cyLabel, "y [px]", centred);
    centreColumn->Add(centreGrid, 1, wxEXPAND | wxLEFT, 10);
    paneSizer->Add(centreColumn, 1, wxEXPAND, 5);

    wxBoxSizer* tangentColumn = new wxBoxSizer(wxVERTICAL);
    m_tangentLabel = NewSectionLabel(m_infoPanel, "Distortion Coeffs (tangent)");
    tangentColumn->Add(m_tangentLabel, 0, wxALL, 5);
    wxFlexGridSizer* tangentGrid = NewLabelGrid();
    m_p1Text = AddLabelledField(tangentGrid, m_infoPanel, m_p1Label, "p1", centred);
    m_p2Text = AddLabelledField(tangentGrid, m_infoPanel, m_p2Label, "p2", centred);
    tangentColumn->Add(tangentGrid, 1, wxEXPAND | wxLEFT, 10);
    // Only this column adds a top border. The radial column below does the same.
    paneSizer->Add(tangentColumn, 1, wxEXPAND | wxTOP, 5);

    // Each row pairs a coefficient with the one three places further on.
    wxBoxSizer* radialColumn = new wxBoxSizer(wxVERTICAL);
    m_radialLabel = NewSectionLabel(m_infoPanel, "Distortion Coeffs (radial)");
    radialColumn->Add(m_radialLabel, 0, wxALL, 5);
    wxBoxSizer* radialRow1 = new wxBoxSizer(wxHORIZONTAL);
    m_k1Text = AddLabelledField(radialRow1, m_infoPanel, m_k1Label, "k1", centred);
    // A 10 px gap between the two label-field pairs that share this row.
    radialRow1->Add(0, 0, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    m_k4Text = AddLabelledField(radialRow1, m_infoPanel, m_k4Label, "k4", centred);
    radialColumn->Add(radialRow1, 0, wxEXPAND | wxLEFT, 10);
    wxBoxSizer* radialRow2 = new wxBoxSizer(wxHORIZONTAL);
    m_k2Text = AddLabelledField(radialRow2, m_infoPanel, m_k2Label, "k2", centred);
    radialRow2->Add(0, 0, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    m_k5Text = AddLabelledField(radialRow2, m_infoPanel, m_k5Label, "k5", centred);
    radialColumn->Add(radialRow2, 0, wxEXPAND | wxLEFT, 10);
    wxBoxSizer* radialRow3 = new wxBoxSizer(wxHORIZONTAL);
    m_k3Text = AddLabelledField(radialRow3, m_infoPanel, m_k3Label, "k3", centred);
    radialRow3->Add(0, 0, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    m_k6Text = AddLabelledField(radialRow3, m_infoPanel, m_k6Label, "k6", centred);
    radialColumn->Add(radialRow3, 0, wxEXPAND | wxLEFT, 10);
    paneSizer->Add(radialColumn, 1, wxEXPAND | wxTOP | wxRIGHT, 5);

    // A trailing empty item that leaves 5 px on each side after the last column.
    paneSizer->Add(0, 0, 0, wxLEFT | wxRIGHT, 5);

    m_infoPanel->SetSizer(paneSizer);
    m_infoPanel->Layout();
    paneSizer->Fit(m_infoPanel);

    // Applies all the pane settings at once. It must come after the last AddPane, or the panes
    // would not be laid out.
    m_mgr.Update();
    Centre(wxBOTH);

    // Wiring. Every connection goes through the virtual slot, so the most derived override runs.
    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(MainFrame_design::OnClose));
    // Idle and update-UI events of the whole frame reach the design class's virtual slots, which a
    // derived class may override.
    Connect(wxEVT_IDLE, wxIdleEventHandler(MainFrame_design::OnIdle));
    Connect(wxEVT_UPDATE_UI, wxUpdateUIEventHandler(MainFrame_design::OnUpdateUI));
    // Each menu binding takes the identifier of its one item.
    m_menuFile->Bind(wxEVT_MENU, &MainFrame_design::OnLoadVideo, this, loadVideoItem->GetId());
    m_menuFile->Bind(wxEVT_MENU, &MainFrame_design::OnLoadImages, this, loadImagesItem->GetId());
    m_menuFile->Bind(wxEVT_MENU, &MainFrame_design::OnExit, this, exitItem->GetId());
    m_menuHelp->Bind(wxEVT_MENU, &MainFrame_design::OnAbout, this, aboutItem->GetId());
    m_frameSlider->Connect(wxEVT_PAINT, wxPaintEventHandler(MainFrame_design::OnSliderPaint),
                           nullptr, this);
    // The same array drives the connections here and the disconnections in the destructor, so the
    // two sets stay matched.
    for (wxEventType type : sliderScrollEvents)
        m_frameSlider->Connect(type, wxScrollEventHandler(MainFrame_design::OnSliderScroll),
                               nullptr, this);
    m_prevButton->Connect(wxEVT_BUTTON, wxCommandEventHandler(MainFrame_design::OnPrevFrame),
                          nullptr, this);
    m_removeButton->Connect(wxEVT_BUTTON, wxCommandEventHandler(MainFrame_design::OnRemoveFrame),
                            nullptr, this);
    m_nextButton->Connect(wxEVT_BUTTON, wxCommandEventHandler(MainFrame_design::OnNextFrame),
                          nullptr, this);
    // Each button has its own connection, so a handler is reached only by its own button's click.
    m_getCalibrationButton->Connect(
        wxEVT_BUTTON, wxCommandEventHandler(MainFrame_design::OnGetCalibration), nullptr, this);
    m_saveCalibrationButton->Connect(
        wxEVT_BUTTON, wxCommandEventHandler(MainFrame_design::OnSaveCalibration), nullptr, this);
    // Both sensor spins share one handler, so it runs on a change to either dimension.
    m_sensorWidthSpin->Connect(
        wxEVT_SPINCTRL, wxSpinEventHandler(MainFrame_design::OnSensorSizeChanged), nullptr, this);
    m_sensorHeightSpin->Connect(
        wxEVT_SPINCTRL, wxSpinEventHandler(MainFrame_design::OnSensorSizeChanged), nullptr, this);
}

// Disconnections follow the same order as the connections in the constructor.
MainFrame_design::~MainFrame_design() {
    // The menu bindings end with the menus; everything else must be undone here, so that no
    // handler runs while the child windows are destroyed after the overrides are gone.
    Disconnect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(MainFrame_design::OnClose));
    Disconnect(wxEVT_IDLE, wxIdleEventHandler(MainFrame_design::OnIdle));
    Disconnect(wxEVT_UPDATE_UI, wxUpdateUIEventHandler(MainFrame_design::OnUpdateUI));
    m_frameSlider->Disconnect(wxEVT_PAINT, wxPaintEventHandler(MainFrame_design::OnSliderPaint),
                              nullptr, this);
    // Removes exactly the nine slider scroll connections made in the constructor.
    for (wxEventType type : sliderScrollEvents)
        m_frameSlider->Disconnect(type, wxScrollEventHandler(MainFrame_design::OnSliderScroll),
                                  nullptr, this);
    m_prevButton->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(MainFrame_design::OnPrevFrame),
                             nullptr, this);
    m_removeButton->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(MainFrame_design::OnRemoveFrame),
                               nullptr, this);
    m_nextButton->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(MainFrame_design::OnNextFrame),
                             nullptr, this);
    m_getCalibrationButton->Disconnect(
        wxEVT_BUTTON, wxCommandEventHandler(MainFrame_design::OnGetCalibration), nullptr, this);
    m_saveCalibrationButton->Disconnect(
        wxEVT_BUTTON, wxCommandEventHandler(MainFrame_design::OnSaveCalibration), nullptr, this);
    // The width and height spins are disconnected one by one, since each was connected on its own.
    m_sensorWidthSpin->Disconnect(
        wxEVT_SPINCTRL, wxSpinEventHandler(MainFrame_design::OnSensorSizeChanged), nullptr, this);
    m_sensorHeightSpin->Disconnect(
        wxEVT_SPINCTRL, wxSpinEventHandler(MainFrame_design::OnSensorSizeChanged), nullptr, this);

    // The manager is released last, after every handler is gone. It must let go of the frame
    // before the frame is destroyed.
    m_mgr.UnInit();
}
