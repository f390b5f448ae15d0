/*
 * Translates the update and about texts by using the English text itself as the lookup key, so a
 * text without a translation still shows in English. The system's locale is reduced to a bare
 * language code once, and that code picks one list of pairs from a shared table built on first
 * use. The lists come from plain arrays that match the English keys by position alone.
 * Placeholders such as {version} pass through translation untouched and are replaced in a separate
 * step, which has to come second because a filled text no longer equals its key.
 */
#include "panel/about/Translation.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vantrel::appkit
{
namespace
{
// These constants are both the text shown in English and the lookup keys. A caller's text has to
// equal one of them byte for byte, so rewording one here without its callers makes the other
// languages fall back to English.
constexpr const char* kProductTooltip = "{product} {version} ({format}). Click for updates";
constexpr const char* kCheck = "Check for updates";
constexpr const char* kAuto = "Automatically, once a day";
constexpr const char* kSiteShort = "Asks {site} for the latest release.";
constexpr const char* kSiteLong =
    "The request goes to {site}, the maker's site, which sees your IP address and this product's name and version. "
    "Nothing else is sent, and the versions are compared here on your machine.";
constexpr const char* kLike = "Like the app?";
constexpr const char* kClose = "Close";
constexpr const char* kCopyStamp = "Copy build stamp";
constexpr const char* kCopied = "copied";
constexpr const char* kChecking = "Checking for updates";
constexpr const char* kOffline = "Could not check (offline?)";
constexpr const char* kUpToDate = "Up to date";
// The v is part of the text and not of the value: a version of 1.4.0 reads "v1.4.0", while a value
// of "v1.4.0" would read "vv1.4.0".
constexpr const char* kBehind = "Update available: v{version}, download";
constexpr const char* kLatest = "Latest release: v{version}, download";
constexpr const char* kDownload = "Download";

// The position of a key ties it to its translations, so a key that is added, moved or removed
// needs the same change at the same place in each Texts array. Raising the size without adding a
// key leaves a null pointer at the end, which strcmp in translate must not be given. A Texts array
// with too few entries also compiles and ends in null pointers; only too many entries stop the
// build.
constexpr std::array<const char*, 17> kKeys{kProductTooltip,
                                            kCheck,
                                            kAuto,
                                            texts::githubNoteShort,
                                            texts::githubNoteLong,
                                            kSiteShort,
                                            kSiteLong,
                                            kLike,
                                            kClose,
                                            kCopyStamp,
                                            kCopied,
                                            kChecking,
                                            kOffline,
                                            kUpToDate,
                                            kBehind,
                                            kLatest,
                                            kDownload};

// One text per key, in the order of kKeys.
using Texts = std::array<const char*, kKeys.size()>;

// clang-format off
const Texts de{
    "{product} {version} ({format}). Klicken für Updates",
    "Nach Updates suchen",
    "Automatisch, einmal am Tag",
    "Fragt GitHub nach der neuesten Version. An uns wird nichts gesendet.",
    "Die Anfrage geht an " SELVANEAMP_CODE_HOST ", das deine IP-Adresse sowie Name und Version dieses Produkts sieht. Nichts erreicht uns, und die Versionen werden hier auf deinem Rechner verglichen.",
    "Fragt {site} nach der neuesten Version.",
    "Die Anfrage geht an {site}, die Website des Herstellers, die deine IP-Adresse sowie Name und Version dieses Produkts sieht. Sonst wird nichts gesendet, und die Versionen werden hier auf deinem Rechner verglichen.",
    "Gefällt dir die App?",
    "Schließen",
    "Build-Stempel kopieren",
    "kopiert",
    "Suche nach Updates",
    "Prüfung fehlgeschlagen (offline?)",
    "Aktuell",
    "Update verfügbar: v{version}, herunterladen",
    "Neueste Version: v{version}, herunterladen",
    "Herunterladen"};

// SELVANEAMP_CODE_HOST has to be a string literal, since it is joined to its neighbours at compile
// time. The {site} placeholder, by contrast, stays in the text until fill replaces it. No comma
// may stand around the macro, or the sentence would split into several entries and shift those
// after it.
const Texts uk{
    "{product} {version} ({format}). Натисніть, щоб перевірити оновлення",
    "Перевірити оновлення",
    "Автоматично, раз на день",
    "Запитує в GitHub останній випуск. Нам нічого не надсилається.",
    "Запит іде до " SELVANEAMP_CODE_HOST ", який бачить вашу IP-адресу, назву та версію цього продукту. До нас нічого не надходить, а версії порівнюються тут, на вашому комп'ютері.",
    "Запитує в {site} останній випуск.",
    "Запит іде до {site}, сайту виробника, який бачить вашу IP-адресу, назву та версію цього продукту. Більше нічого не надсилається, а версії порівнюються тут, на вашому комп'ютері.",
    "Подобається застосунок?",
    "Закрити",
    "Копіювати позначку збірки",
    "скопійовано",
    "Перевірка оновлень",
    "Не вдалося перевірити (немає мережі?)",
    "Остання версія",
    "Доступне оновлення: v{version}, завантажити",
    "Останній випуск: v{version}, завантажити",
    "Завантажити"};

// Placeholder names stay in English in each translation, because fill compares them with the
// caller's names exactly. A translated name would appear on screen with its braces.
const Texts ru{
    "{product} {version} ({format}). Нажмите, чтобы проверить обновления",
    "Проверить обновления",
    "Автоматически, раз в день",
    "Запрашивает у GitHub последний выпуск. Нам ничего не отправляется.",
    "Запрос идёт на " SELVANEAMP_CODE_HOST ", который видит ваш IP-адрес, название и версию этого продукта. До нас ничего не доходит, а версии сравниваются здесь, на вашем компьютере.",
    "Запрашивает у {site} последний выпуск.",
    "Запрос идёт на {site}, сайт производителя, который видит ваш IP-адрес, название и версию этого продукта. Больше ничего не отправляется, а версии сравниваются здесь, на вашем компьютере.",
    "Нравится приложение?",
    "Закрыть",
    "Копировать метку сборки",
    "скопировано",
    "Проверка обновлений",
    "Не удалось проверить (нет сети?)",
    "Установлена последняя версия",
    "Доступно обновление: v{version}, скачать",
    "Последний выпуск: v{version}, скачать",
    "Скачать"};

const Texts cs{
    "{product} {version} ({format}). Klikněte pro aktualizace",
    "Zkontrolovat aktualizace",
    "Automaticky, jednou denně",
    "Zeptá se GitHubu na nejnovější vydání. Nám se nic neposílá.",
    "Požadavek jde na " SELVANEAMP_CODE_HOST ", který vidí vaši IP adresu a název a verzi tohoto produktu. K nám se nic nedostane a verze se porovnávají zde na vašem počítači.",
    "Zeptá se {site} na nejnovější vydání.",
    "Požadavek jde na {site}, web výrobce, který vidí vaši IP adresu a název a verzi tohoto produktu. Nic jiného se neposílá a verze se porovnávají zde na vašem počítači.",
    "Líbí se vám aplikace?",
    "Zavřít",
    "Kopírovat razítko sestavení",
    "zkopírováno",
    "Kontrola aktualizací",
    "Kontrola se nezdařila (offline?)",
    "Aktuální",
    "Dostupná aktualizace: v{version}, stáhnout",
    "Nejnovější vydání: v{version}, stáhnout",
    "Stáhnout"};

// A placeholder may stand anywhere in the sentence, as fill finds it by name and not by position,
// so word order is free to differ from the English.
const Texts es{
    "{product} {version} ({format}). Haz clic para buscar actualizaciones",
    "Buscar actualizaciones",
    "Automáticamente, una vez al día",
    "Pregunta a GitHub por la última versión. No se nos envía nada.",
    "La solicitud va a " SELVANEAMP_CODE_HOST ", que ve tu dirección IP y el nombre y la versión de este producto. Nada nos llega a nosotros, y las versiones se comparan aquí, en tu equipo.",
    "Pregunta a {site} por la última versión.",
    "La solicitud va a {site}, el sitio del fabricante, que ve tu dirección IP y el nombre y la versión de este producto. No se envía nada más, y las versiones se comparan aquí, en tu equipo.",
    "¿Te gusta la app?",
    "Cerrar",
    "Copiar sello de compilación",
    "copiado",
    "Buscando actualizaciones",
    "No se pudo comprobar (¿sin conexión?)",
    "Actualizado",
    "Actualización disponible: v{version}, descargar",
    "Última versión: v{version}, descargar",
    "Descargar"};

// Speaks to the user as "vous", whereas the German, Spanish, Italian, Polish and Romanian texts
// use the familiar form. A new text should keep the form its own table uses.
const Texts fr{
    "{product} {version} ({format}). Cliquez pour les mises à jour",
    "Rechercher des mises à jour",
    "Automatiquement, une fois par jour",
    "Demande la dernière version à GitHub. Rien ne nous est envoyé.",
    "La requête va à " SELVANEAMP_CODE_HOST ", qui voit votre adresse IP ainsi que le nom et la version de ce produit. Rien ne nous parvient, et les versions sont comparées ici, sur votre machine.",
    "Demande la dernière version à {site}.",
    "La requête va à {site}, le site du fabricant, qui voit votre adresse IP ainsi que le nom et la version de ce produit. Rien d'autre n'est envoyé, et les versions sont comparées ici, sur votre machine.",
    "Vous aimez l'application ?",
    "Fermer",
    "Copier le tampon de build",
    "copié",
    "Recherche de mises à jour",
    "Vérification impossible (hors ligne ?)",
    "À jour",
    "Mise à jour disponible : v{version}, télécharger",
    "Dernière version : v{version}, télécharger",
    "Télécharger"};

const Texts it{
    "{product} {version} ({format}). Fai clic per gli aggiornamenti",
    "Controlla aggiornamenti",
    "Automaticamente, una volta al giorno",
    "Chiede a GitHub l'ultima versione. A noi non viene inviato nulla.",
    "La richiesta va a " SELVANEAMP_CODE_HOST ", che vede il tuo indirizzo IP e il nome e la versione di questo prodotto. A noi non arriva nulla, e le versioni vengono confrontate qui, sul tuo computer.",
    "Chiede a {site} l'ultima versione.",
    "La richiesta va a {site}, il sito del produttore, che vede il tuo indirizzo IP e il nome e la versione di questo prodotto. Non viene inviato altro, e le versioni vengono confrontate qui, sul tuo computer.",
    "Ti piace l'app?",
    "Chiudi",
    "Copia il timbro di build",
    "copiato",
    "Controllo aggiornamenti",
    "Impossibile controllare (offline?)",
    "Aggiornato",
    "Aggiornamento disponibile: v{version}, scarica",
    "Ultima versione: v{version}, scarica",
    "Scarica"};

const Texts pl{
    "{product} {version} ({format}). Kliknij, aby sprawdzić aktualizacje",
    "Sprawdź aktualizacje",
    "Automatycznie, raz dziennie",
    "Pyta GitHub o najnowsze wydanie. Nic nie jest wysyłane do nas.",
    "Zapytanie trafia do " SELVANEAMP_CODE_HOST ", który widzi Twój adres IP oraz nazwę i wersję tego produktu. Nic nie trafia do nas, a wersje są porównywane tutaj, na Twoim komputerze.",
    "Pyta {site} o najnowsze wydanie.",
    "Zapytanie trafia do {site}, strony producenta, która widzi Twój adres IP oraz nazwę i wersję tego produktu. Nic więcej nie jest wysyłane, a wersje są porównywane tutaj, na Twoim komputerze.",
    "Podoba Ci się aplikacja?",
    "Zamknij",
    "Kopiuj znacznik kompilacji",
    "skopiowano",
    "Sprawdzanie aktualizacji",
    "Nie udało się sprawdzić (brak sieci?)",
    "Aktualna wersja",
    "Dostępna aktualizacja: v{version}, pobierz",
    "Najnowsze wydanie: v{version}, pobierz",
    "Pobierz"};

const Texts pt{
    "{product} {version} ({format}). Clique para ver atualizações",
    "Procurar atualizações",
    "Automaticamente, uma vez por dia",
    "Pergunta ao GitHub pela versão mais recente. Nada é enviado para nós.",
    "O pedido vai para " SELVANEAMP_CODE_HOST ", que vê o seu endereço IP e o nome e a versão deste produto. Nada chega até nós, e as versões são comparadas aqui, no seu computador.",
    "Pergunta a {site} pela versão mais recente.",
    "O pedido vai para {site}, o site do fabricante, que vê o seu endereço IP e o nome e a versão deste produto. Nada mais é enviado, e as versões são comparadas aqui, no seu computador.",
    "Gosta do app?",
    "Fechar",
    "Copiar carimbo de compilação",
    "copiado",
    "Procurando atualizações",
    "Não foi possível verificar (offline?)",
    "Atualizado",
    "Atualização disponível: v{version}, baixar",
    "Versão mais recente: v{version}, baixar",
    "Baixar"};

const Texts ro{
    "{product} {version} ({format}). Clic pentru actualizări",
    "Caută actualizări",
    "Automat, o dată pe zi",
    "Întreabă GitHub care este cea mai nouă versiune. Nouă nu ni se trimite nimic.",
    "Cererea merge la " SELVANEAMP_CODE_HOST ", care vede adresa ta IP și numele și versiunea acestui produs. Nimic nu ajunge la noi, iar versiunile sunt comparate aici, pe calculatorul tău.",
    "Întreabă {site} care este cea mai nouă versiune.",
    "Cererea merge la {site}, site-ul producătorului, care vede adresa ta IP și numele și versiunea acestui produs. Nu se trimite nimic altceva, iar versiunile sunt comparate aici, pe calculatorul tău.",
    "Îți place aplicația?",
    "Închide",
    "Copiază amprenta versiunii",
    "copiat",
    "Se caută actualizări",
    "Verificarea a eșuat (offline?)",
    "La zi",
    "Actualizare disponibilă: v{version}, descarcă",
    "Cea mai nouă versiune: v{version}, descarcă",
    "Descarcă"};

// The trailing underscore keeps this array apart from the function tr in the enclosing namespace;
// with the same name, a plain use of tr in this file would be ambiguous.
const Texts tr_{
    "{product} {version} ({format}). Güncellemeler için tıklayın",
    "Güncellemeleri denetle",
    "Otomatik olarak, günde bir kez",
    "En son sürümü GitHub'a sorar. Bize hiçbir şey gönderilmez.",
    "İstek " SELVANEAMP_CODE_HOST " adresine gider; bu site IP adresinizi ve bu ürünün adını ve sürümünü görür. Bize hiçbir şey ulaşmaz ve sürümler burada, bilgisayarınızda karşılaştırılır.",
    "En son sürümü {site} adresine sorar.",
    "İstek üreticinin sitesi olan {site} adresine gider; bu site IP adresinizi ve bu ürünün adını ve sürümünü görür. Başka hiçbir şey gönderilmez ve sürümler burada, bilgisayarınızda karşılaştırılır.",
    "Uygulamayı beğendiniz mi?",
    "Kapat",
    "Derleme damgasını kopyala",
    "kopyalandı",
    "Güncellemeler denetleniyor",
    "Denetlenemedi (çevrimdışı mı?)",
    "Güncel",
    "Güncelleme mevcut: v{version}, indir",
    "En son sürüm: v{version}, indir",
    "İndir"};
// clang-format on

Language language(const char* code, const Texts& translated)
{
    // Joins key and translation by index: i = 8 pairs "Close" with "Schließen" in the German
    // table. The order of the pairs doesn't matter after this, because translate searches them by
    // text.
    Language l{code, {}};
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        l.pairs.push_back({kKeys[i], translated[i]});
    return l;
}

// Returns what stands before the first c, or the whole text when c is absent. A text that starts
// with c gives an empty string.
juce::String cutAtFirst(const juce::String& text, juce::juce_wchar c)
{
    const int at = text.indexOfChar(c);
    return at < 0 ? text : text.substring(0, at);
}

juce::String systemLanguageText()
{
#if JUCE_LINUX || JUCE_BSD
    // JUCE names the language in words here ("German"); the locale variables carry the code.
    using juce::SystemStats;
    // An unset variable arrives as the empty default, which localeFromEnvironment skips in favour
    // of the next one.
    return localeFromEnvironment(SystemStats::getEnvironmentVariable("LC_ALL", {}),
                                 SystemStats::getEnvironmentVariable("LC_MESSAGES", {}),
                                 SystemStats::getEnvironmentVariable("LANG", {}));
#else
    return juce::SystemStats::getUserLanguage();
#endif
}
} // namespace

const std::vector<Language>& languages()
{
    // English has no pairs, so a search in it finds nothing and translate returns the key itself.
    // Codes have to be lower case here, because languageForSystemCode lowers the system's code
    // before comparing. A new language needs its row in this table as well as its Texts array.
    static const std::vector<Language> table{
        {"en", {}},         language("de", de), language("uk", uk), language("ru", ru),
        language("cs", cs), language("es", es), language("fr", fr), language("it", it),
        language("pl", pl), language("pt", pt), language("ro", ro), language("tr", tr_),
    };
    return table;
}

juce::String languageForSystemCode(const juce::String& systemCode)
{
    // A POSIX locale may carry a codeset (".UTF-8") or a modifier ("@latin") after the language.
    auto code = cutAtFirst(cutAtFirst(systemCode.trim(), '.'), '@');
    // Drops region and script, so "pt_BR.UTF-8" becomes "pt_BR" above and "pt" here, and "de-AT"
    // becomes "de". Regional variants therefore share one translation.
    code = cutAtFirst(cutAtFirst(code, '-'), '_').toLowerCase();
    for (const auto& l : languages())
        if (code == l.code)
            return l.code;
    // Reached by an empty code, by "C" or "POSIX", and by a language without a row in the table.
    return "en";
}

juce::String localeFromEnvironment(const juce::String& lcAll, const juce::String& lcMessages, const juce::String& lang)
{
    // The first value that isn't blank wins, even if its language has no translation: LC_ALL "C"
    // with LANG "de_DE.UTF-8" gives "C", and so English. The value is returned untrimmed, as
    // languageForSystemCode trims it.
    for (const auto* value : {&lcAll, &lcMessages, &lang})
        if (value->trim().isNotEmpty())
            return *value;
    return {};
}

const juce::String& uiLanguage()
{
    // Worked out on the first call and kept while the program runs, so a later change of the
    // system language shows only after a restart. It also keeps the returned reference valid.
    static const juce::String code = languageForSystemCode(systemLanguageText());
    return code;
}

juce::String translate(const char* english, const juce::String& languageCode)
{
    // Neither strcmp nor the English fallback below should see a null key, so null gives an empty
    // string.
    if (english == nullptr)
        return {};
    for (const auto& l : languages())
    {
        if (languageCode != l.code)
            continue;
        // Compares contents and not addresses, so an equal literal from another source file
        // matches too.
        for (const auto& pair : l.pairs)
            if (std::strcmp(pair.english, english) == 0)
                return juce::String::fromUTF8(pair.translated);
        // The language was found but lacks this key; no other row can help, and the English text
        // follows.
        break;
    }
    // Also the result for an unknown language code. The text is decoded as UTF-8, like the
    // translations, so characters outside ASCII survive.
    return juce::String::fromUTF8(english);
}

juce::String tr(const char* english)
{
    // Placeholders are still in the result; pass it to fill before showing it.
    return translate(english, uiLanguage());
}

// Replaces each {name} that has a value, in a single pass from left to right. With version = 1.4,
// "Latest release: v{version}, download" becomes "Latest release: v1.4, download". Inserted values
// are not scanned again, so braces inside a value stay as they are.
juce::String fill(const juce::String& text, const std::vector<std::pair<juce::String, juce::String>>& values)
{
    juce::String out;
    // Only a starting size; the string still grows when the values are longer than their
    // placeholders.
    out.preallocateBytes(text.getNumBytesAsUTF8());
    auto p = text.getCharPointer();
    while (! p.isEmpty())
    {
        if (*p == '{')
        {
            // A second pointer looks ahead while p stays on the brace, so a failed match can still
            // copy the brace as ordinary text.
            auto end = p;
            ++end;
            const auto nameStart = end;
            while (! end.isEmpty() && *end != '}')
                ++end;
            // At the end of the text no closing brace was found, and the open brace is kept as it
            // stands.
            if (! end.isEmpty())
            {
                const juce::String name(nameStart, end);
                // Names match exactly, with case and spaces counted; if a name is listed twice,
                // the first value is used.
                const auto match =
                    std::find_if(values.begin(), values.end(), [&name](const auto& kv) { return kv.first == name; });
                if (match != values.end())
                {
                    out << match->second;
                    // Continues behind the closing brace, and the continue keeps the copy below
                    // from adding a character of its own.
                    p = end + 1;
                    continue;
                }
            }
        }
        // Copies one whole character, not one byte. An unknown placeholder loses only its open
        // brace to this step, and the scan resumes right after it: in "{a {version}" the first
        // name read is "a {version", which fails, yet {version} is still found and replaced.
        out += p.getAndAdvance();
    }
    return out;
}
} // namespace vantrel::appkit
