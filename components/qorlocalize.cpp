/*
 * Translates the texts of the window that owns this component, reading and adding rows through the
 * TQorLocalizeCore base. TranslateForm checks its preconditions and then holds one Pass open for
 * the whole window, so each lookup reuses the open table. It translates the window title itself
 * and hands the rest to FormTranslator. FormTranslator recurses through the object tree and passes
 * every text through a callback that calls TranslateText, so it never touches the table itself.
 */
#include "components/qorlocalize.h"

#include "components/lookup.h"
#include "components/radiogroup.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

using namespace Qt::StringLiterals;

TQorLocalize::TQorLocalize(QWidget* owner) : TQorLocalizeCore(owner) {}

void TQorLocalize::Loaded()
{
    if (RunOnLoad())
        TranslateForm();
}

namespace {

// Walks a window's objects in creation order and translates each by its kind.
class FormTranslator
{
public:
    using TextFn = std::function<QString(const QString& key, const QString& current)>;

    FormTranslator(QString windowName, TextFn text)
        : m_window(std::move(windowName)), m_text(std::move(text))
    {
    }

    void walk(QObject* parent)
    {
        // Each child is handled before its own children. A skipped window's whole subtree is
        // skipped, because the continue also skips the recursion. Menus are windows too, which is
        // why they are let through.
        for (QObject* child : parent->children()) {
            // Another window (a dialog owned by this one) translates itself.
            if (auto* w = qobject_cast<QWidget*>(child);
                w && w->isWindow() && !qobject_cast<QMenu*>(w))
                continue;
            const QString name = child->objectName();
            if (!name.isEmpty() && !name.startsWith("qt_"_L1)) {
                try {
                    handle(child, name);
                } catch (const std::exception&) {
                    // One component's failure must not stop the others.
                }
            }
            // The recursion sits outside the name check, so children of unnamed or failed objects
            // are still translated.
            walk(child);
        }
    }

private:
    QString key(const QString& component, const QString& suffix) const
    {
        // For window "Main", component "OkBtn" and suffix "Caption", this gives
        // "Main.OkBtn.Caption".
        return m_window + u'.' + component + u'.' + suffix;
    }

    QString text(const QString& k, const QString& current) const { return m_text(k, current); }

    template <class W> void captionAndHint(W* w, const QString& name)
    {
        const QString caption = text(key(name, u"Caption"_s), w->text());
        // The text is written back only when it differs. An empty current text comes back
        // unchanged from TranslateText, so it is never written.
        if (caption != w->text())
            w->setText(caption);
        hint(w, name);
    }

    void hint(QObject* o, const QString& name)
    {
        const QString current = hintOf(o);
        const QString translated = text(key(name, u"Hint"_s), current);
        if (translated != current)
            setHintOf(o, translated);
    }

    void handle(QObject* o, const QString& name)
    {
        // qobject_cast also matches subclasses, so the first matching branch wins and each object
        // gets at most one branch. Kinds not listed are not translated.
        if (auto* label = qobject_cast<QLabel*>(o)) {
            captionAndHint(label, name);
        } else if (auto* action = qobject_cast<QAction*>(o)) {
            captionAndHint(action, name);
        } else if (auto* menu = qobject_cast<QMenu*>(o)) {
            const QString caption = text(key(name, u"Caption"_s), menu->title());
            if (caption != menu->title())
                menu->setTitle(caption);
            // The hint of a menu lives on its menuAction, but its key uses the menu's own name.
            hint(menu->menuAction(), name);
        } else if (auto* button = qobject_cast<QPushButton*>(o)) {
            captionAndHint(button, name);
        } else if (auto* tool = qobject_cast<QToolButton*>(o)) {
            captionAndHint(tool, name);
        } else if (auto* check = qobject_cast<QCheckBox*>(o)) {
            captionAndHint(check, name);
        } else if (auto* group = qobject_cast<TRadioGroup*>(o)) {
            const QString caption = text(key(name, u"Caption"_s), group->Caption());
            if (caption != group->Caption())
                group->SetCaption(caption);
            hint(group, name);
            for (int i = 0; i < group->Count(); ++i) {
                const QString item = group->Items().at(i);
                // For group "Kind" and item 2 inside window "Main", the key is
                // "Main.Kind.Items_2".
                const QString t = text(key(name, u"Items_%1"_s.arg(i)), item);
                if (t != item)
                    group->SetItem(i, t);
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(o)) {
            hint(edit, name);
        } else if (auto* tabs = qobject_cast<QTabWidget*>(o)) {
            hint(tabs, name);
            for (int i = 0; i < tabs->count(); ++i)
                page(tabs, i, name);
        } else if (auto* lookup = qobject_cast<TLookUpDlg*>(o)) {
            lookupTexts(lookup, name);
        }
    }

    void page(QTabWidget* tabs, int i, const QString& tabsName)
    {
        QWidget* p = tabs->widget(i);
        // For notebook "Tabs" and page "General", captions use "Main.Tabs.General.Caption".
        const QString pageKey = tabsName + u'.' + p->objectName();
        const QString caption = text(key(pageKey, u"Caption"_s), tabs->tabText(i));
        if (caption != tabs->tabText(i))
            tabs->setTabText(i, caption);
        // A page's hint lives on the page ("hint") and shows as its tab's tool tip.
        const QVariant stored = p->property("hint");
        // The stored property is preferred because the tool tip holds only the short part. The
        // tool tip is the fallback when the page has no property.
        const QString current = stored.isValid() ? stored.toString() : tabs->tabToolTip(i);
        const QString translated = text(key(pageKey, u"Hint"_s), current);
        if (translated != current) {
            p->setProperty("hint", translated);
            tabs->setTabToolTip(i, hinttext::shortPart(translated));
        }
    }

    void lookupTexts(TLookUpDlg* l, const QString& name)
    {
        // These setters run even when the text is unchanged, unlike the other branches.
        l->SetFormCaption(text(key(name, u"FormCaption"_s), l->FormCaption()));
        l->SetRGCaption(text(key(name, u"RGCaption"_s), l->RGCaption()));
        QStringList headers = l->Headers();
        for (int i = 0; i < headers.size(); ++i)
            headers[i] = text(key(name, u"Headers_%1"_s.arg(i)), headers[i]);
        l->SetHeaders(headers);
        QStringList names = l->RGNameList();
        for (int i = 0; i < names.size(); ++i)
            names[i] = text(key(name, u"RGNameList_%1"_s.arg(i)), names[i]);
        l->SetRGNameList(names);
    }

    QString m_window;
    TextFn m_text;
};

} // namespace

void TQorLocalize::TranslateForm()
{
    // When Sovellus is empty, the executable's name up to its first dot is used, so "rimelko.bin"
    // gives "rimelko". This runs before the Finnish check, so it happens even when nothing is
    // translated.
    if (Sovellus().isEmpty()) {
        const QString file = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        const qsizetype dot = file.indexOf(u'.');
        SetSovellus(dot < 0 ? file : file.left(dot));
    }
    if (IsFinnishNotCollecting())
        return;
    ClearLastError();
    if (!Enabled() || Language().isEmpty())
        return;
    auto* window = qobject_cast<QWidget*>(parent());
    if (!window)
        return;

    // The table stays open until this function returns, including on an exception.
    Pass pass(*this);
    const QString windowName = window->objectName();
    const QString caption = window->windowTitle();
    if (!caption.isEmpty()) {
        const QString translated = TranslateText(windowName + u".Title"_s, caption, true);
        if (translated != caption)
            window->setWindowTitle(translated);
    }
    // The lambda captures this and lives only in the translator, which is destroyed before this
    // call returns.
    FormTranslator translator(windowName, [this](const QString& k, const QString& current) {
        return TranslateText(k, current);
    });
    translator.walk(window);
}
