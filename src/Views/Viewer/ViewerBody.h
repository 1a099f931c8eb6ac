// The content area of a viewer pane, drawn from the pane's face: the text (with its truncation
// line), the preview view for the file (an animation, a still image, a movie, a PDF, an
// application's icon, else the generic preview), or the icon panel with the reason a file is not
// shown. A click anywhere in it (but on an empty viewer) focuses the pane.
#pragma once

#include "Models/PaneMode.h"
#include "Models/ViewerTypes.h"
#include "Views/Viewer/LatestJob.h"
#include "Views/Viewer/PdfPreviewView.h"
#include "Views/Viewer/PreviewFacts.h"

#include <QWidget>
#include <functional>
#include <vector>

class AppState;
class FixedFileIconView;
class QuickLookPreviewView;
class StaticImagePreviewView;
class StillImagePreviewView;
class VideoPreviewView;
class ViewerTextLayout;

class ViewerBody : public QWidget {
    Q_OBJECT
public:
    ViewerBody(AppState &state, PaneSide side, std::function<void()> focusPane, QWidget *parent = nullptr);

    enum class Content { none, text, stillImage, applicationIcon, generic, icon, animatedImage, video, pdf };

    void showFace(const DualViewerFace &face);
    Content content() const { return m_content; }
    QWidget *current() const { return m_current; }
    ViewerTextLayout *textLayout() const;
    StillImagePreviewView *stillImage() const;
    StaticImagePreviewView *animatedImage() const;
    VideoPreviewView *video() const;
    FittedPDFView *pdf() const;
    QuickLookPreviewView *quickLook() const;
    // The icon panel, the application's icon, or the generic preview's details panel.
    FixedFileIconView *iconView() const;
    const PreviewFacts &facts() const { return m_facts; }
    // The facts of the shown file are still being read.
    bool isReadingFacts() const { return m_factsJob.isPending(); }
    // A scroll key on the PDF shown: made at once when the document is in the view; pressed before
    // (the module, the file or the first fit still on its way) it is kept for this file and made
    // when the document comes, instead of being undone by the first fit or lost.
    void movePdf(const PDFPreviewScroll::Move &move);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    Content contentFor(const DualViewerFace &face) const;
    void follow(const QString &path);
    void place(Content content);
    void fill();
    void applyPdfMoves();

    AppState &m_state;
    PaneSide m_side;
    std::function<void()> m_focusPane;
    DualViewerFace m_face;
    Content m_content = Content::none;
    QWidget *m_current = nullptr;
    PreviewFacts m_facts;
    QString m_factsSettings;
    LatestJob<PreviewFacts> m_factsJob{this};
    bool m_awaitsModule = false; // to place the PDF view once the media module is loaded
    std::vector<PDFPreviewScroll::Move> m_pdfMoves; // kept for the PDF of m_facts.path
};
