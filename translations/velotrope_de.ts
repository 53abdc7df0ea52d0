<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>Effects</name>
    <message>
        <source>Colorize</source>
        <translation>Einfärben</translation>
    </message>
    <message>
        <source>Color Balance</source>
        <translation>Farbbalance</translation>
    </message>
    <message>
        <source>Contrast / Brightness</source>
        <translation>Kontrast / Helligkeit</translation>
    </message>
    <message>
        <source>Tweak Gamma</source>
        <translation>Gamma anpassen</translation>
    </message>
    <message>
        <source>GrayScale</source>
        <translation>Graustufen</translation>
    </message>
    <message>
        <source>Swap Red Blue</source>
        <translation>Rot und Blau tauschen</translation>
    </message>
    <message>
        <source>Swap Red Green</source>
        <translation>Rot und Grün tauschen</translation>
    </message>
    <message>
        <source>Swap Green Blue</source>
        <translation>Grün und Blau tauschen</translation>
    </message>
    <message>
        <source>Blur</source>
        <translation>Weichzeichnen</translation>
    </message>
    <message>
        <source>Soften</source>
        <translation>Glätten</translation>
    </message>
    <message>
        <source>Sharpen</source>
        <translation>Schärfen</translation>
    </message>
    <message>
        <source>High-Pass</source>
        <translation>Hochpass</translation>
    </message>
    <message>
        <source>Anti Alias</source>
        <translation>Kantenglättung</translation>
    </message>
    <message>
        <source>Find Edges</source>
        <translation>Kanten finden</translation>
    </message>
    <message>
        <source>Enhance Edge</source>
        <translation>Kanten betonen</translation>
    </message>
    <message>
        <source>Mask Ellipse</source>
        <translation>Ellipsenmaske</translation>
    </message>
    <message>
        <source>Ripple : Sine</source>
        <translation>Kräuseln : Sinus</translation>
    </message>
    <message>
        <source>Ripple : Tooth</source>
        <translation>Kräuseln : Zahn</translation>
    </message>
    <message>
        <source>Ripple : Random</source>
        <translation>Kräuseln : Zufall</translation>
    </message>
    <message>
        <source>Ripple : Triangle</source>
        <translation>Kräuseln : Dreieck</translation>
    </message>
    <message>
        <source>Shake : UpDown</source>
        <translation>Schütteln : Auf und ab</translation>
    </message>
    <message>
        <source>Shake : LeftRight</source>
        <translation>Schütteln : Links und rechts</translation>
    </message>
    <message>
        <source>Stretch : UpLeft</source>
        <translation>Strecken : Oben links</translation>
    </message>
    <message>
        <source>Stretch : UpRight</source>
        <translation>Strecken : Oben rechts</translation>
    </message>
    <message>
        <source>Stretch : DownLeft</source>
        <translation>Strecken : Unten links</translation>
    </message>
    <message>
        <source>Stretch : DownRight</source>
        <translation>Strecken : Unten rechts</translation>
    </message>
    <message>
        <source>Wind</source>
        <translation>Wind</translation>
    </message>
    <message>
        <source>Swirl</source>
        <translation>Strudel</translation>
    </message>
    <message>
        <source>Fish Eye</source>
        <translation>Fischauge</translation>
    </message>
    <message>
        <source>Textured Glass</source>
        <translation>Strukturglas</translation>
    </message>
    <message>
        <source>Emboss</source>
        <translation>Prägen</translation>
    </message>
    <message>
        <source>Emboss [Color] </source>
        <translation>Prägen [Farbe] </translation>
    </message>
    <message>
        <source>Diffuse</source>
        <translation>Streuen</translation>
    </message>
    <message>
        <source>Negative</source>
        <translation>Negativ</translation>
    </message>
    <message>
        <source>NeonTrace</source>
        <translation>Neonspur</translation>
    </message>
    <message>
        <source>Posterize</source>
        <translation>Tontrennung</translation>
    </message>
    <message>
        <source>Solarize</source>
        <translation>Solarisation</translation>
    </message>
    <message>
        <source>Black and White</source>
        <translation>Schwarzweiß</translation>
    </message>
    <message>
        <source>Heat</source>
        <translation>Hitze</translation>
    </message>
    <message>
        <source>Night</source>
        <translation>Nacht</translation>
    </message>
    <message>
        <source>Ice</source>
        <translation>Eis</translation>
    </message>
    <message>
        <source>Aqua </source>
        <translation>Aqua </translation>
    </message>
    <message>
        <source>Strange</source>
        <translation>Seltsam</translation>
    </message>
    <message>
        <source>Darkness</source>
        <translation>Dunkelheit</translation>
    </message>
    <message>
        <source>Africa</source>
        <translation>Afrika</translation>
    </message>
    <message>
        <source>Buttonize : Smooth</source>
        <translation>Schaltfläche : Weich</translation>
    </message>
    <message>
        <source>Buttonize : Simple</source>
        <translation>Schaltfläche : Einfach</translation>
    </message>
    <message>
        <source>Buttonize : Ellipse1</source>
        <translation>Schaltfläche : Ellipse1</translation>
    </message>
    <message>
        <source>Buttonize : Ellipse2</source>
        <translation>Schaltfläche : Ellipse2</translation>
    </message>
    <message>
        <source>Buttonize : Ellipse3</source>
        <translation>Schaltfläche : Ellipse3</translation>
    </message>
    <message>
        <source>Rects</source>
        <translation>Rechtecke</translation>
    </message>
    <message>
        <source>Comic</source>
        <translation>Comic</translation>
    </message>
    <message>
        <source>Crazy Lines</source>
        <translation>Verrückte Linien</translation>
    </message>
    <message>
        <source>Rotate 90 &amp;Right</source>
        <translation>90° nach &amp;rechts drehen</translation>
    </message>
    <message>
        <source>Rotate 90 &amp;Left</source>
        <translation>90° nach &amp;links drehen</translation>
    </message>
    <message>
        <source>&amp;Arbitrary Rotate</source>
        <translation>&amp;Beliebig drehen</translation>
    </message>
    <message>
        <source>Flip &amp;Horizontal</source>
        <translation>&amp;Horizontal spiegeln</translation>
    </message>
    <message>
        <source>Flip &amp;Vertical</source>
        <translation>&amp;Vertikal spiegeln</translation>
    </message>
    <message>
        <source>Wave</source>
        <translation>Welle</translation>
    </message>
    <message>
        <source>Tile&amp;1</source>
        <translation>Kacheln&amp;1</translation>
    </message>
    <message>
        <source>Tile&amp;2</source>
        <translation>Kacheln&amp;2</translation>
    </message>
    <message>
        <source>&amp;Mosaic</source>
        <translation>&amp;Mosaik</translation>
    </message>
    <message>
        <source>Add &amp;Noise</source>
        <translation>Rauschen &amp;hinzufügen</translation>
    </message>
    <message>
        <source>Reflect [Lef&amp;tRight]</source>
        <translation>Spiegeln [Links&amp;Rechts]</translation>
    </message>
    <message>
        <source>Reflect [Up&amp;Down]</source>
        <translation>Spiegeln [&amp;Oben-Unten]</translation>
    </message>
    <message>
        <source>Re&amp;size</source>
        <translation>&amp;Größe ändern</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <source>Outline</source>
        <translation>Kontur</translation>
    </message>
    <message>
        <source>Distort</source>
        <translation>Verzerren</translation>
    </message>
    <message>
        <source>Stylize</source>
        <translation>Stilisieren</translation>
    </message>
    <message>
        <source>Buttonize</source>
        <translation>Schaltfläche</translation>
    </message>
    <message>
        <source>Others</source>
        <translation>Weitere</translation>
    </message>
</context>
<context>
    <name>FileAssociations</name>
    <message>
        <source>%1 Associated with %2</source>
        <translation>%1 zugeordnet zu %2</translation>
    </message>
    <message>
        <source> Currently Associated with: %1</source>
        <translation> Derzeit zugeordnet zu: %1</translation>
    </message>
    <message>
        <source> Previously Associated with: %1</source>
        <translation> Zuvor zugeordnet zu: %1</translation>
    </message>
</context>
<context>
    <name>Help</name>
    <message>
        <source>Converts the files given, and the graphics files of the folders given and of their sub-folders, without a window.</source>
        <translation>Wandelt die angegebenen Dateien sowie die Grafikdateien der angegebenen Ordner und ihrer Unterordner ohne Fenster um.</translation>
    </message>
    <message>
        <source>target formats by extension: bmp, gif, jpg, png, wbmp, emf, tga, tif, wmf, ico, the extended ones of the format list (pcx, xpm, ...), and webp, avif, heic and jxl, which the program&apos;s own codecs write</source>
        <translation>Zielformate nach Dateiendung: bmp, gif, jpg, png, wbmp, emf, tga, tif, wmf, ico, die erweiterten der Formatliste (pcx, xpm, ...) sowie webp, avif, heic und jxl, die die eigenen Codecs des Programms schreiben</translation>
    </message>
    <message>
        <source>output folder (default: the current folder; created when missing)</source>
        <translation>Ausgabeordner (Vorgabe: der aktuelle Ordner; wird angelegt, wenn er fehlt)</translation>
    </message>
    <message>
        <source>replace or skip existing files (default: skip)</source>
        <translation>vorhandene Dateien ersetzen oder überspringen (Vorgabe: überspringen)</translation>
    </message>
    <message>
        <source>apply the stored default effect to every file</source>
        <translation>den gespeicherten Standardeffekt auf jede Datei anwenden</translation>
    </message>
    <message>
        <source>threads to use (default: one per core)</source>
        <translation>Anzahl der Threads (Vorgabe: einer je Kern)</translation>
    </message>
    <message>
        <source>JPEG quality 1-100 (default: the one saved in the conversion options); also the quality of webp, avif, heic and jxl (default: each format&apos;s own); 100 makes webp, avif, heic and jxl lossless</source>
        <translation>JPEG-Qualität 1-100 (Vorgabe: die in den Umwandlungsoptionen gespeicherte); auch die Qualität von webp, avif, heic und jxl (Vorgabe: die des jeweiligen Formats); 100 macht webp, avif, heic und jxl verlustfrei</translation>
    </message>
    <message>
        <source>progressive JPEG (also when the saved options say so)</source>
        <translation>progressives JPEG (auch wenn die gespeicherten Optionen es vorsehen)</translation>
    </message>
    <message>
        <source>dither the colours of GIF outputs (also when the saved options say so)</source>
        <translation>die Farben von GIF-Ausgaben rastern (auch wenn die gespeicherten Optionen es vorsehen)</translation>
    </message>
    <message>
        <source>grayscale JPEG (also when the saved options say so)</source>
        <translation>JPEG in Graustufen (auch wenn die gespeicherten Optionen es vorsehen)</translation>
    </message>
    <message>
        <source>put every output straight into the output folder (default: the files of a folder keep their sub-folders under it)</source>
        <translation>jede Ausgabe direkt in den Ausgabeordner legen (Vorgabe: die Dateien eines Ordners behalten darunter ihre Unterordner)</translation>
    </message>
    <message>
        <source>take more files and folders from FILE, one a line (- for standard input)</source>
        <translation>weitere Dateien und Ordner aus FILE lesen, einen je Zeile (- für die Standardeingabe)</translation>
    </message>
    <message>
        <source>entries of --files-from are separated by NUL bytes (find -print0)</source>
        <translation>die Einträge von --files-from sind durch NUL-Bytes getrennt (find -print0)</translation>
    </message>
    <message>
        <source>convert only shard K (0 to N-1) of N: a stable split of the sources, so N runs, on one machine or many, cover every file once; auto takes K and N from a Slurm job array, auto/N takes K from Slurm or a Kubernetes indexed Job (JOB_COMPLETION_INDEX)</source>
        <translation>nur den Teil K (0 bis N-1) von N umwandeln: eine stabile Aufteilung der Quellen, sodass N Läufe auf einem oder vielen Rechnern jede Datei genau einmal erfassen; auto nimmt K und N aus einem Slurm-Job-Array, auto/N nimmt K aus Slurm oder einem indizierten Kubernetes-Job (JOB_COMPLETION_INDEX)</translation>
    </message>
    <message>
        <source>write one JSON line per source: path, status, outputs, reason, bytes, milliseconds</source>
        <translation>eine JSON-Zeile je Quelle schreiben: path, status, outputs, reason, bytes, milliseconds</translation>
    </message>
    <message>
        <source>keep the colour profile where the target holds one (other targets get sRGB pixels), or make every output sRGB without a profile (default: keep)</source>
        <translation>das Farbprofil behalten, wo das Ziel eines aufnimmt (andere Ziele erhalten sRGB-Pixel), oder jede Ausgabe ohne Profil in sRGB schreiben (Vorgabe: keep)</translation>
    </message>
    <message>
        <source>carry EXIF, XMP and IPTC into targets that hold them (default: keep)</source>
        <translation>EXIF, XMP und IPTC in Ziele übernehmen, die sie aufnehmen (Vorgabe: keep)</translation>
    </message>
    <message>
        <source>Sources that would give the same output name get a numbered one (a.gif, a-1.gif).</source>
        <translation>Quellen, die denselben Ausgabenamen ergäben, erhalten einen nummerierten (a.gif, a-1.gif).</translation>
    </message>
    <message>
        <source>Exit code 0 when every output was written or was there already, 1 when a file failed, 2 on a usage error.</source>
        <translation>Rückgabewert 0, wenn jede Ausgabe geschrieben wurde oder schon vorhanden war, 1, wenn eine Datei fehlschlug, 2 bei einem Aufruffehler.</translation>
    </message>
    <message>
        <source>Opens the graphics converter; with FILE, shows that picture (handing it to a running copy when there is one). IMPORT,EXPORT converts the picture IMPORT into EXPORT without opening a window; -O overwrites an existing EXPORT. When that conversion fails, the reason is also written into IMPORT-EXPORT.err.txt in the current folder.</source>
        <translation>Öffnet den Grafikkonverter; mit FILE zeigt er dieses Bild (und übergibt es einer laufenden Kopie, wenn es eine gibt). IMPORT,EXPORT wandelt das Bild IMPORT ohne Fenster in EXPORT um; -O überschreibt ein vorhandenes EXPORT. Schlägt diese Umwandlung fehl, wird der Grund auch in IMPORT-EXPORT.err.txt im aktuellen Ordner geschrieben.</translation>
    </message>
    <message>
        <source>always show FILE, even when its name holds a comma (file managers start the program this way)</source>
        <translation>FILE immer anzeigen, auch wenn sein Name ein Komma enthält (so starten Dateimanager das Programm)</translation>
    </message>
    <message>
        <source>show this text and exit</source>
        <translation>diesen Text zeigen und beenden</translation>
    </message>
    <message>
        <source>show the version and exit</source>
        <translation>die Version zeigen und beenden</translation>
    </message>
    <message>
        <source>Files: settings in $XDG_CONFIG_HOME/velotrope (~/.config/velotrope), undo steps and other work files in $XDG_CACHE_HOME/velotrope (~/.cache/velotrope); an installed copy keeps its program folder in $XDG_DATA_HOME/velotrope (~/.local/share/velotrope). New settings start and convert in the Pictures folder (else the home folder).</source>
        <translation>Dateien: Einstellungen in $XDG_CONFIG_HOME/velotrope (~/.config/velotrope), Rückgängig-Schritte und andere Arbeitsdateien in $XDG_CACHE_HOME/velotrope (~/.cache/velotrope); eine installierte Kopie hat ihren Programmordner in $XDG_DATA_HOME/velotrope (~/.local/share/velotrope). Neue Einstellungen beginnen und wandeln im Ordner Bilder um (sonst im persönlichen Ordner).</translation>
    </message>
    <message>
        <source>keep settings and work files in DIR instead (portable use, tests)</source>
        <translation>Einstellungen und Arbeitsdateien stattdessen in DIR ablegen (portable Nutzung, Tests)</translation>
    </message>
    <message>
        <source>resize each picture (after the default effect): 50% (percent), 800x600 (fit within), long:1200 (the longer side), 800x600! (exactly that size)</source>
        <translation>die Größe jedes Bildes ändern (nach dem Standardeffekt): 50% (Prozent), 800x600 (einpassen), long:1200 (die längere Seite), 800x600! (genau diese Größe)</translation>
    </message>
    <message>
        <source>leave pictures smaller than the size given as they are</source>
        <translation>Bilder, die kleiner als die angegebene Größe sind, unverändert lassen</translation>
    </message>
    <message>
        <source>lanczos (default), mitchell, bspline, bell, hermite, triangle, box, linear, fastlinear or none (pixel copy)</source>
        <translation>lanczos (Vorgabe), mitchell, bspline, bell, hermite, triangle, box, linear, fastlinear oder none (Pixel kopieren)</translation>
    </message>
    <message>
        <source>output names from a pattern: {name} {ext} {n} {n:3} (counter, zero-padded) {date} (taken, else the file&apos;s, YYYY-MM-DD) {camera} {width} {height} (of the output) {format} (the target&apos;s extension); &quot;/&quot; makes sub-folders</source>
        <translation>Ausgabenamen nach einem Muster: {name} {ext} {n} {n:3} (Zähler, mit Nullen aufgefüllt) {date} (Aufnahme, sonst die der Datei, JJJJ-MM-TT) {camera} {width} {height} (der Ausgabe) {format} (die Endung des Ziels); &quot;/&quot; legt Unterordner an</translation>
    </message>
    <message>
        <source>output names keep the case of the source&apos;s name (default: lower case)</source>
        <translation>Ausgabenamen behalten die Groß- und Kleinschreibung der Quelle (Vorgabe: Kleinbuchstaben)</translation>
    </message>
    <message>
        <source>use the options of a preset saved from the window or with --save-preset; options given on the line win</source>
        <translation>die Optionen einer im Fenster oder mit --save-preset gespeicherten Vorlage verwenden; Optionen auf der Befehlszeile haben Vorrang</translation>
    </message>
    <message>
        <source>store this line&apos;s formats and options as a preset (in the settings folder&apos;s presets/); without a file or folder nothing is converted</source>
        <translation>die Formate und Optionen dieser Zeile als Vorlage speichern (in presets/ des Einstellungsordners); ohne Datei oder Ordner wird nichts umgewandelt</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>Are you sure?</source>
        <translation>Sind Sie sicher?</translation>
    </message>
    <message>
        <source>The associations updated successfully</source>
        <translation>Die Zuordnungen wurden erfolgreich aktualisiert</translation>
    </message>
    <message>
        <source>These file types could not be associated: %1. The desktop knows no file type for them, or its association files cannot be written.</source>
        <translation>Diese Dateitypen konnten nicht zugeordnet werden: %1. Der Desktop kennt keinen Dateityp für sie, oder seine Zuordnungsdateien können nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>Folder Name has existed or invalid.</source>
        <translation>Den Ordnernamen gibt es schon, oder er ist ungültig.</translation>
    </message>
    <message>
        <source>Don&apos;t ask again</source>
        <translation>Nicht mehr fragen</translation>
    </message>
    <message>
        <source>Press Ctrl key to capture the picture selected.</source>
        <translation>Drücken Sie Strg, um den gewählten Ausschnitt aufzunehmen.</translation>
    </message>
    <message>
        <source>Paste the image captured?</source>
        <translation>Das aufgenommene Bild einfügen?</translation>
    </message>
    <message>
        <source>The screen could not be read.</source>
        <translation>Der Bildschirm konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>This file has been deleted from the Current List.

Do you want to delete it from your disk?</source>
        <translation>Diese Datei wurde aus der aktuellen Liste entfernt.

Möchten Sie sie auch von Ihrer Festplatte löschen?</translation>
    </message>
    <message>
        <source>Screen capture needs an X11 session: this Wayland session does not let programs read the screen.</source>
        <translation>Die Bildschirmaufnahme braucht eine X11-Sitzung: diese Wayland-Sitzung lässt Programme den Bildschirm nicht lesen.</translation>
    </message>
    <message>
        <source>Capturing the area around the pointer needs an X11 session: this Wayland session does not let programs read the screen. Use &quot;Capture Entire Screen&quot; instead.</source>
        <translation>Das Aufnehmen des Bereichs um den Mauszeiger braucht eine X11-Sitzung: diese Wayland-Sitzung lässt Programme den Bildschirm nicht lesen. Verwenden Sie stattdessen „Ganzen Bildschirm aufnehmen“.</translation>
    </message>
    <message>
        <source>The screen could not be read: this session gives programs a black picture instead of the screen. Screen capture needs an X11 session.</source>
        <translation>Der Bildschirm konnte nicht gelesen werden: diese Sitzung gibt Programmen ein schwarzes Bild statt des Bildschirms. Die Bildschirmaufnahme braucht eine X11-Sitzung.</translation>
    </message>
    <message>
        <source>Failed to connect our server!</source>
        <translation>Keine Verbindung zu unserem Server!</translation>
    </message>
    <message>
        <source>Please make sure you have a valid internet connection.</source>
        <translation>Bitte prüfen Sie, ob Sie eine funktionierende Internetverbindung haben.</translation>
    </message>
    <message>
        <source>Try again?</source>
        <translation>Erneut versuchen?</translation>
    </message>
    <message>
        <source>New Full-working Version: %1 Found!</source>
        <translation>Neue Vollversion %1 gefunden!</translation>
    </message>
    <message>
        <source>Please read New Release for more details.</source>
        <translation>Näheres steht unter Neue Version.</translation>
    </message>
    <message>
        <source>No update found.</source>
        <translation>Keine Aktualisierung gefunden.</translation>
    </message>
    <message>
        <source>Please read New Release for other release information.</source>
        <translation>Weitere Angaben zur Version stehen unter Neue Version.</translation>
    </message>
    <message>
        <source>Move the files selected to the Trash?</source>
        <translation>Die ausgewählten Dateien in den Papierkorb verschieben?</translation>
    </message>
</context>
<context>
    <name>vt::converter::Dialog2</name>
    <message>
        <source>Save as Default Effect/Filter Option</source>
        <translation>Als Standardeffekt/-filter speichern</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Anwenden</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>vt::converter::DialogResize</name>
    <message>
        <source>Resize image</source>
        <translation>Bildgröße ändern</translation>
    </message>
    <message>
        <source>Pixel</source>
        <translation>Pixel</translation>
    </message>
    <message>
        <source>Percent</source>
        <translation>Prozent</translation>
    </message>
    <message>
        <source>Constrain Proportions</source>
        <translation>Proportionen beibehalten</translation>
    </message>
    <message>
        <source>Save as Default Effect/Filter Option</source>
        <translation>Als Standardeffekt/-filter speichern</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Anwenden</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>vt::converter::DialogSlideOpt</name>
    <message>
        <source>Slide Options</source>
        <translation>Diashow-Optionen</translation>
    </message>
    <message>
        <source>Auto Slide</source>
        <translation>Automatisch weiter</translation>
    </message>
    <message>
        <source>Resize</source>
        <translation>Größe ändern</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Circularly</source>
        <translation>Im Kreis</translation>
    </message>
    <message>
        <source>Interval (ms):</source>
        <translation>Intervall (ms):</translation>
    </message>
    <message>
        <source>Order</source>
        <translation>Reihenfolge</translation>
    </message>
    <message>
        <source>Save as Default</source>
        <translation>Als Vorgabe speichern</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>vt::converter::DialogTrcol</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>vt::converter::FolderBrowser</name>
    <message>
        <source>Cannot switch to %1</source>
        <translation>Wechsel nach %1 nicht möglich</translation>
    </message>
    <message>
        <source>The folder %1 could not be created.</source>
        <translation>Der Ordner %1 konnte nicht angelegt werden.</translation>
    </message>
</context>
<context>
    <name>vt::converter::FormviewExport</name>
    <message>
        <source>Export Image</source>
        <translation>Exportbild</translation>
    </message>
</context>
<context>
    <name>vt::converter::FormviewImport</name>
    <message>
        <source>Slide Show</source>
        <translation>Diashow</translation>
    </message>
    <message>
        <source>Size: </source>
        <translation>Größe: </translation>
    </message>
    <message>
        <source>Zoom: 100%</source>
        <translation>Zoom: 100%</translation>
    </message>
</context>
<context>
    <name>vt::converter::HelpWindow</name>
    <message>
        <source>Velotrope Help</source>
        <translation>Velotrope-Hilfe</translation>
    </message>
</context>
<context>
    <name>vt::converter::MainForm</name>
    <message>
        <source>Fol&amp;der</source>
        <translation>&amp;Ordner</translation>
    </message>
    <message>
        <source>&amp;Collapse</source>
        <translation>&amp;Zuklappen</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>&amp;Aktualisieren</translation>
    </message>
    <message>
        <source>Current &amp;Folder</source>
        <translation>Aktueller &amp;Ordner</translation>
    </message>
    <message>
        <source>Create &amp;New Folder</source>
        <translation>&amp;Neuen Ordner anlegen</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Alle auswählen</translation>
    </message>
    <message>
        <source>&amp;Cancel Selection</source>
        <translation>Auswahl a&amp;ufheben</translation>
    </message>
    <message>
        <source>&amp;Inverted Selection</source>
        <translation>Auswahl &amp;umkehren</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>Delete &amp;Files</source>
        <translation>Dateien &amp;löschen</translation>
    </message>
    <message>
        <source>View Import Image in a New Window</source>
        <translation>Importbild in neuem Fenster anzeigen</translation>
    </message>
    <message>
        <source>View Export Image in a New Window</source>
        <translation>Exportbild in neuem Fenster anzeigen</translation>
    </message>
    <message>
        <source>List All Files</source>
        <translation>Alle Dateien auflisten</translation>
    </message>
    <message>
        <source>List All Graphics Files</source>
        <translation>Alle Grafikdateien auflisten</translation>
    </message>
    <message>
        <source>List Graphics Files for Import</source>
        <translation>Importierbare Grafikdateien auflisten</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Slide Show</source>
        <translation>Diashow</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Copy to Clipboard</source>
        <translation>In die Zwischenablage &amp;kopieren</translation>
    </message>
    <message>
        <source>&amp;Paste from Clipboard</source>
        <translation>Aus der Zwischenablage &amp;einfügen</translation>
    </message>
    <message>
        <source>Copy &amp;Whole Import Image</source>
        <translation>&amp;Ganzes Importbild kopieren</translation>
    </message>
    <message>
        <source>Capture Screen</source>
        <translation>Bildschirm aufnehmen</translation>
    </message>
    <message>
        <source>Capture Entire Screen</source>
        <translation>Ganzen Bildschirm aufnehmen</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Optionen</translation>
    </message>
    <message>
        <source>&amp;Conversion Options</source>
        <translation>&amp;Umwandlungsoptionen</translation>
    </message>
    <message>
        <source>&amp;File Associations</source>
        <translation>&amp;Dateizuordnungen</translation>
    </message>
    <message>
        <source>Effec&amp;ts</source>
        <translation>Effe&amp;kte</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>F&amp;ilters</source>
        <translation>F&amp;ilter</translation>
    </message>
    <message>
        <source>Conver&amp;t</source>
        <translation>&amp;Umwandeln</translation>
    </message>
    <message>
        <source>Convert &amp;current image</source>
        <translation>&amp;Aktuelles Bild umwandeln</translation>
    </message>
    <message>
        <source>Convert &amp;selected files</source>
        <translation>Aus&amp;gewählte Dateien umwandeln</translation>
    </message>
    <message>
        <source>Convert &amp;all graphics files</source>
        <translation>A&amp;lle Grafikdateien umwandeln</translation>
    </message>
    <message>
        <source>&amp;Reload</source>
        <translation>&amp;Neu laden</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Live Update</source>
        <translation>&amp;Aktualisierung</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <source>Collapse</source>
        <translation>Zuklappen</translation>
    </message>
    <message>
        <source>Create New Folder</source>
        <translation>Neuen Ordner anlegen</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Alle auswählen</translation>
    </message>
    <message>
        <source>Cancel Selection</source>
        <translation>Auswahl aufheben</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Copy to Clipboard</source>
        <translation>In die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>Paste from Clipboard</source>
        <translation>Aus der Zwischenablage einfügen</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Size :</source>
        <translation>Größe :</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Umwandeln</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Neu laden</translation>
    </message>
    <message>
        <source>Import Image ... Double-click to start the Slider Show</source>
        <translation>Importbild ... Doppelklick startet die Diashow</translation>
    </message>
    <message>
        <source>Toolbar</source>
        <translation>Werkzeugleiste</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>%1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Current File = %1</source>
        <translation>Aktuelle Datei = %1</translation>
    </message>
    <message>
        <source>Cannot switch to %1</source>
        <translation>Wechsel nach %1 nicht möglich</translation>
    </message>
    <message>
        <source>Size : %1 x %2</source>
        <translation>Größe : %1 x %2</translation>
    </message>
    <message>
        <source>The export image is on the clipboard.</source>
        <translation>Das Exportbild ist in der Zwischenablage.</translation>
    </message>
    <message>
        <source>Current File = (pasted picture)</source>
        <translation>Aktuelle Datei = (eingefügtes Bild)</translation>
    </message>
</context>
</TS>
