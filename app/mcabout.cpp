/*
 * Builds the About child window from its form with a fixed size, centred, with OK as the default
 * button. OK closes the window. FormActivate fills the version, the legal notice, the database
 * alias and the user's full name from the build info and the shared context. Each show puts the
 * focus back on OK.
 */
#include "app/mcabout.h"
#include "ui_mcabout.h"

#include "components/errorreport.h"
#include "components/glyphs.h"
#include "config/appcontext.h"
#include "config/buildinfo.h"

#include <QPushButton>

TMdiCAbout::TMdiCAbout(AppContext& context, QWidget* parent)
    : TMdiChild(context, parent), ui(std::make_unique<Ui::MdiCAbout>())
{
    ui->setupUi(this);
    ui->ProgramIcon->setPixmap(glyphs::programIcon().pixmap(64, 64));
    setWindowIcon(glyphs::programIcon());
    // Takes the larger of the layout's preferred size and the form's size in each dimension, so
    // fixing the size never shrinks the form.
    setFixedSize(sizeHint().expandedTo(size()));
    setSubWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                      Qt::WindowCloseButtonHint);
    setCentred(true);
    setDefaultButton(ui->OKButton);
    connect(ui->OKButton, &QPushButton::clicked, this, guard(this, &TMdiCAbout::OKButtonClick));
    FormActivate();
}

TMdiCAbout::~TMdiCAbout() = default;

void TMdiCAbout::FormActivate()
{
    ui->Versio->setText(buildinfo::fileVersion());
    ui->Copyright->setText(buildinfo::legalNotice());
    ui->EdtKanta->setText(context().settings.alias);
    ui->EdtUser->setText(context().login.fullName);
}

void TMdiCAbout::OKButtonClick()
{
    closeChild();
}

void TMdiCAbout::showEvent(QShowEvent* event)
{
    TMdiChild::showEvent(event);
    ui->OKButton->setFocus();
}
