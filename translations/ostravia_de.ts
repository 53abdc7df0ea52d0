<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>vt::editor::TConvertBW</name>
    <message>
        <source>Convert to Black-and-White</source>
        <translation>In Schwarzweiß umwandeln</translation>
    </message>
    <message>
        <source>Sourse</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
</context>
<context>
    <name>vt::editor::TFrameForm</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>New From Clipboard</source>
        <translation>Neu aus Zwischenablage</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Import AVI</source>
        <translation>AVI importieren</translation>
    </message>
    <message>
        <source>Animation</source>
        <translation>Animation</translation>
    </message>
    <message>
        <source>Acquire Image</source>
        <translation>Bild einlesen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Save As...</source>
        <translation>Speichern unter...</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <source>Save as ...</source>
        <translation>Speichern als ...</translation>
    </message>
    <message>
        <source>BMP - Windows Bitmap</source>
        <translation>BMP - Windows-Bitmap</translation>
    </message>
    <message>
        <source>JPG - JPEG Bitmap</source>
        <translation>JPG - JPEG-Bitmap</translation>
    </message>
    <message>
        <source>GIF - CompuServe Bitmap</source>
        <translation>GIF - CompuServe-Bitmap</translation>
    </message>
    <message>
        <source>TIF - TIFF Bitmap</source>
        <translation>TIF - TIFF-Bitmap</translation>
    </message>
    <message>
        <source>PCX - PaintBrush</source>
        <translation>PCX - PaintBrush</translation>
    </message>
    <message>
        <source>PNG - Portable Network Graphics</source>
        <translation>PNG - Portable Network Graphics</translation>
    </message>
    <message>
        <source>TGA - Targa Bitmap</source>
        <translation>TGA - Targa-Bitmap</translation>
    </message>
    <message>
        <source>PPM - Portable PixMap (24bit)</source>
        <translation>PPM - Portable PixMap (24 Bit)</translation>
    </message>
    <message>
        <source>PGM - Portable GreyMap (8bit)</source>
        <translation>PGM - Portable GreyMap (8 Bit)</translation>
    </message>
    <message>
        <source>PBM - Portable Bitmap (1bit)</source>
        <translation>PBM - Portable Bitmap (1 Bit)</translation>
    </message>
    <message>
        <source>JP2 - JPEG2000</source>
        <translation>JP2 - JPEG2000</translation>
    </message>
    <message>
        <source>J2K - JPEG2000 CodeStream</source>
        <translation>J2K - JPEG2000-Codestream</translation>
    </message>
    <message>
        <source>WEBP - WebP Image</source>
        <translation>WEBP - WebP-Bild</translation>
    </message>
    <message>
        <source>AVIF - AV1 Image File</source>
        <translation>AVIF - AV1-Bilddatei</translation>
    </message>
    <message>
        <source>HEIC - High Efficiency Image File</source>
        <translation>HEIC - High-Efficiency-Bilddatei</translation>
    </message>
    <message>
        <source>JXL - JPEG XL</source>
        <translation>JXL - JPEG XL</translation>
    </message>
    <message>
        <source>Printer Setup</source>
        <translation>Druckereinrichtung</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Drucken</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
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
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alles</translation>
    </message>
    <message>
        <source>Copy all</source>
        <translation>Alles kopieren</translation>
    </message>
    <message>
        <source>Selection</source>
        <translation>Auswahl</translation>
    </message>
    <message>
        <source>Copy selection</source>
        <translation>Auswahl kopieren</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <source>As new image</source>
        <translation>Als neues Bild</translation>
    </message>
    <message>
        <source>Paste as new image</source>
        <translation>Als neues Bild einfügen</translation>
    </message>
    <message>
        <source>As new selection</source>
        <translation>Als neue Auswahl</translation>
    </message>
    <message>
        <source>Paste as new selection</source>
        <translation>Als neue Auswahl einfügen</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Auswählen</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Alles auswählen</translation>
    </message>
    <message>
        <source>Deselect</source>
        <translation>Auswahl aufheben</translation>
    </message>
    <message>
        <source>&amp;Image</source>
        <translation>B&amp;ild</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Duplizieren</translation>
    </message>
    <message>
        <source>Duplicate image</source>
        <translation>Bild duplizieren</translation>
    </message>
    <message>
        <source>Flip</source>
        <translation>Spiegeln</translation>
    </message>
    <message>
        <source>Horizontal</source>
        <translation>Horizontal</translation>
    </message>
    <message>
        <source>Flip horizontal</source>
        <translation>Horizontal spiegeln</translation>
    </message>
    <message>
        <source>Vertical</source>
        <translation>Vertikal</translation>
    </message>
    <message>
        <source>Flip vertical</source>
        <translation>Vertikal spiegeln</translation>
    </message>
    <message>
        <source>Rotate</source>
        <translation>Drehen</translation>
    </message>
    <message>
        <source>90° Clockwise</source>
        <translation>90° im Uhrzeigersinn</translation>
    </message>
    <message>
        <source>90° Counterclockwise</source>
        <translation>90° gegen den Uhrzeigersinn</translation>
    </message>
    <message>
        <source>Rotate custom</source>
        <translation>Frei drehen</translation>
    </message>
    <message>
        <source>Paper Size</source>
        <translation>Papiergröße</translation>
    </message>
    <message>
        <source>Changes the paper size of a image</source>
        <translation>Ändert die Papiergröße eines Bildes</translation>
    </message>
    <message>
        <source>Resample</source>
        <translation>Neu abtasten</translation>
    </message>
    <message>
        <source>Resamples a image</source>
        <translation>Tastet ein Bild neu ab</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Hintergrund</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Clear image</source>
        <translation>Bild leeren</translation>
    </message>
    <message>
        <source>&amp;Color</source>
        <translation>&amp;Farbe</translation>
    </message>
    <message>
        <source>Equalize</source>
        <translation>Angleichen</translation>
    </message>
    <message>
        <source>Auto Equalize</source>
        <translation>Automatisch angleichen</translation>
    </message>
    <message>
        <source>Contrast</source>
        <translation>Kontrast</translation>
    </message>
    <message>
        <source>RGB</source>
        <translation>RGB</translation>
    </message>
    <message>
        <source>Hue/Saturation/Value</source>
        <translation>Farbton/Sättigung/Hellwert</translation>
    </message>
    <message>
        <source>Hue/Saturation/Luminosity</source>
        <translation>Farbton/Sättigung/Helligkeit</translation>
    </message>
    <message>
        <source>Split Channels To...</source>
        <translation>Kanäle aufteilen in...</translation>
    </message>
    <message>
        <source>HSV</source>
        <translation>HSV</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modus</translation>
    </message>
    <message>
        <source>Black and White</source>
        <translation>Schwarzweiß</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>Grau</translation>
    </message>
    <message>
        <source>RGB Color</source>
        <translation>RGB-Farbe</translation>
    </message>
    <message>
        <source>Negative Image</source>
        <translation>Negativbild</translation>
    </message>
    <message>
        <source>E&amp;ffects</source>
        <translation>&amp;Effekte</translation>
    </message>
    <message>
        <source>Bump map</source>
        <translation>Relief</translation>
    </message>
    <message>
        <source>Lens</source>
        <translation>Linse</translation>
    </message>
    <message>
        <source>Wave</source>
        <translation>Welle</translation>
    </message>
    <message>
        <source>Morphing filters</source>
        <translation>Morphing-Filter</translation>
    </message>
    <message>
        <source>User filters</source>
        <translation>Benutzerfilter</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Vergrößern</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Verkleinern</translation>
    </message>
    <message>
        <source>Zoom Fit</source>
        <translation>Einpassen</translation>
    </message>
    <message>
        <source>Zoom Window</source>
        <translation>Fensterzoom</translation>
    </message>
    <message>
        <source>Zoom...</source>
        <translation>Zoom...</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>&amp;Fenster</translation>
    </message>
    <message>
        <source>Tile</source>
        <translation>Nebeneinander</translation>
    </message>
    <message>
        <source>Cascade</source>
        <translation>Überlappend</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Contents</source>
        <translation>Inhalt</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Über...</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Werkzeuge</translation>
    </message>
    <message>
        <source>Copy sel</source>
        <translation>Ausw. kop.</translation>
    </message>
    <message>
        <source>Paste sel</source>
        <translation>Ausw. einf.</translation>
    </message>
    <message>
        <source>Desel</source>
        <translation>Aufheben</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Einpassen</translation>
    </message>
    <message>
        <source>Zoom □</source>
        <translation>Zoom □</translation>
    </message>
    <message>
        <source>Dup</source>
        <translation>Dupl.</translation>
    </message>
    <message>
        <source>Paper</source>
        <translation>Papier</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Ausschneiden</translation>
    </message>
    <message>
        <source>Cut selection</source>
        <translation>Auswahl ausschneiden</translation>
    </message>
</context>
<context>
    <name>vt::editor::TNew</name>
    <message>
        <source>New Image</source>
        <translation>Neues Bild</translation>
    </message>
    <message>
        <source>Image type</source>
        <translation>Bildtyp</translation>
    </message>
    <message>
        <source>Color (24 bit)</source>
        <translation>Farbe (24 Bit)</translation>
    </message>
    <message>
        <source>Black and White (1 bit)</source>
        <translation>Schwarzweiß (1 Bit)</translation>
    </message>
    <message>
        <source>Canvas</source>
        <translation>Leinwand</translation>
    </message>
    <message>
        <source>White</source>
        <translation>Weiß</translation>
    </message>
    <message>
        <source>Custom color</source>
        <translation>Eigene Farbe</translation>
    </message>
    <message>
        <source>Canvas color - Double Click to Edit</source>
        <translation>Leinwandfarbe - zum Ändern doppelklicken</translation>
    </message>
    <message>
        <source>Image size</source>
        <translation>Bildgröße</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Benutzerdefiniert</translation>
    </message>
    <message>
        <source>Pixels</source>
        <translation>Pixel</translation>
    </message>
    <message>
        <source>Inches</source>
        <translation>Zoll</translation>
    </message>
    <message>
        <source>Cm</source>
        <translation>cm</translation>
    </message>
    <message>
        <source>Toggles between Landscape and Portrait</source>
        <translation>Wechselt zwischen Quer- und Hochformat</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Auflösung</translation>
    </message>
    <message>
        <source>Pixels/Inch</source>
        <translation>Pixel/Zoll</translation>
    </message>
    <message>
        <source>Pixels/Cm</source>
        <translation>Pixel/cm</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>Exceeds screen size</source>
        <translation>Größer als der Bildschirm</translation>
    </message>
    <message>
        <source>Image size:</source>
        <translation>Bildgröße:</translation>
    </message>
    <message>
        <source>File size:</source>
        <translation>Dateigröße:</translation>
    </message>
</context>
<context>
    <name>vt::editor::TPrintForm</name>
    <message>
        <source>Print</source>
        <translation>Drucken</translation>
    </message>
    <message>
        <source> Position </source>
        <translation> Position </translation>
    </message>
    <message>
        <source> Margins (millimeters) </source>
        <translation> Ränder (Millimeter) </translation>
    </message>
    <message>
        <source> Image size </source>
        <translation> Bildgröße </translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Fit to page</source>
        <translation>An Seite anpassen</translation>
    </message>
    <message>
        <source>Stretch to page</source>
        <translation>Auf Seite strecken</translation>
    </message>
    <message>
        <source>Specified size</source>
        <translation>Angegebene Größe</translation>
    </message>
    <message>
        <source>millimeters</source>
        <translation>Millimeter</translation>
    </message>
    <message>
        <source> Gamma correction </source>
        <translation> Gammakorrektur </translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Print Pre&amp;view...</source>
        <translation>Druck&amp;vorschau...</translation>
    </message>
    <message>
        <source>Print to P&amp;DF...</source>
        <translation>Als P&amp;DF drucken...</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source> Print Preview </source>
        <translation> Druckvorschau </translation>
    </message>
    <message>
        <source>Print Preview</source>
        <translation>Druckvorschau</translation>
    </message>
</context>
<context>
    <name>vt::editor::TResampleForm</name>
    <message>
        <source>Resample</source>
        <translation>Neu abtasten</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Breite</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Aktuell</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Höhe</translation>
    </message>
    <message>
        <source> pixels</source>
        <translation> Pixel</translation>
    </message>
    <message>
        <source> millimeters</source>
        <translation> Millimeter</translation>
    </message>
    <message>
        <source>Maintain aspect ratio</source>
        <translation>Seitenverhältnis beibehalten</translation>
    </message>
    <message>
        <source> Resolution </source>
        <translation> Auflösung </translation>
    </message>
    <message>
        <source>dpi</source>
        <translation>dpi</translation>
    </message>
    <message>
        <source> Resample filter </source>
        <translation> Abtastfilter </translation>
    </message>
</context>
<context>
    <name>vt::editor::TResizeForm</name>
    <message>
        <source>Paper Size</source>
        <translation>Papiergröße</translation>
    </message>
    <message>
        <source>Placement:</source>
        <translation>Anordnung:</translation>
    </message>
    <message>
        <source>Paper color:</source>
        <translation>Papierfarbe:</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Breite</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Aktuell</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Höhe</translation>
    </message>
    <message>
        <source> pixels</source>
        <translation> Pixel</translation>
    </message>
    <message>
        <source> millimeters</source>
        <translation> Millimeter</translation>
    </message>
    <message>
        <source>Maintain aspect ratio</source>
        <translation>Seitenverhältnis beibehalten</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
</context>
<context>
    <name>vt::editor::TRotateForm</name>
    <message>
        <source>Rotate Custom</source>
        <translation>Frei drehen</translation>
    </message>
    <message>
        <source>Angle</source>
        <translation>Winkel</translation>
    </message>
    <message>
        <source>Antialiasing</source>
        <translation>Kantenglättung</translation>
    </message>
</context>
<context>
    <name>vt::editor::TScanForm</name>
    <message>
        <source>Scanner options</source>
        <translation>Scanneroptionen</translation>
    </message>
    <message>
        <source>&amp;Preview</source>
        <translation>&amp;Vorschau</translation>
    </message>
    <message>
        <source>Scan the whole area quickly, then drag out the part to scan</source>
        <translation>Die ganze Fläche schnell scannen, dann den zu scannenden Teil aufziehen</translation>
    </message>
    <message>
        <source>&amp;Scan</source>
        <translation>&amp;Scannen</translation>
    </message>
</context>
<context>
    <name>vt::editor::TTextForm</name>
    <message>
        <source>Text Entry Box</source>
        <translation>Texteingabe</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>Schrift</translation>
    </message>
    <message>
        <source>Selects a font</source>
        <translation>Wählt eine Schrift</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Selects a font size</source>
        <translation>Wählt eine Schriftgröße</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Text area (width x height)</source>
        <translation>Textfeld (Breite x Höhe)</translation>
    </message>
</context>
<context>
    <name>vt::editor::TVideoPlayerForm</name>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Click for Play (Stop)</source>
        <translation>Klicken für Wiedergabe (Stopp)</translation>
    </message>
    <message>
        <source>Step</source>
        <translation>Schritt</translation>
    </message>
    <message>
        <source>copy the received frames to a animation window</source>
        <translation>die erhaltenen Bilder in ein Animationsfenster kopieren</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>Skalieren</translation>
    </message>
    <message>
        <source> Frames select </source>
        <translation> Bildauswahl </translation>
    </message>
    <message>
        <source>All frames</source>
        <translation>Alle Bilder</translation>
    </message>
    <message>
        <source>Frames range</source>
        <translation>Bildbereich</translation>
    </message>
    <message>
        <source>starting frame</source>
        <translation>erstes Bild</translation>
    </message>
    <message>
        <source>final frame</source>
        <translation>letztes Bild</translation>
    </message>
    <message>
        <source> Save to ... </source>
        <translation> Speichern nach ... </translation>
    </message>
    <message>
        <source>Filename:</source>
        <translation>Dateiname:</translation>
    </message>
</context>
</TS>
