#pragma once

#include <QWidget>

class PlainButton;
class ImageView;
class QLineEdit;

// A password entry with an eye button: masked while secure, in clear otherwise. The
// button flips the mask; the text stays as typed either way. Each field has its own mask,
// which starts secure. Children: the line edit "text" and the button "eyeButton".
class PasswordField : public QWidget
{
    Q_OBJECT
public:
    explicit PasswordField(const QString &secureFieldLabel, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

    bool isSecure() const { return m_secure; }
    void setSecure(bool secure);

    // The symbol the eye button shows: "eye.fill" while secure, "eye.slash.fill" otherwise.
    QString symbolName() const;

    QLineEdit *lineEdit() const { return m_edit; }
    PlainButton *eyeButton() const { return m_eyeButton; }

Q_SIGNALS:
    void textChanged(const QString &text);
    void secureChanged(bool secure);

private:
    void updateMask();

    bool m_secure = true;
    QLineEdit *m_edit;
    ImageView *m_eye;
    PlainButton *m_eyeButton;
};
