<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en">
<context>
    <name>vt::editor::TConvertBW</name>
    <message>
        <source>Convert to Black-and-White</source>
        <translation>Convertir en noir et blanc</translation>
    </message>
    <message>
        <source>Sourse</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Résultat</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Réinitialiser</translation>
    </message>
</context>
<context>
    <name>vt::editor::TFrameForm</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Nouveau</translation>
    </message>
    <message>
        <source>New From Clipboard</source>
        <translation>Nouveau depuis le presse-papiers</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>Import AVI</source>
        <translation>Importer un AVI</translation>
    </message>
    <message>
        <source>Animation</source>
        <translation>Animation</translation>
    </message>
    <message>
        <source>Acquire Image</source>
        <translation>Acquérir une image</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Save As...</source>
        <translation>Enregistrer sous...</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Enregistrer sous</translation>
    </message>
    <message>
        <source>Save as ...</source>
        <translation>Enregistrer en ...</translation>
    </message>
    <message>
        <source>BMP - Windows Bitmap</source>
        <translation>BMP - Bitmap Windows</translation>
    </message>
    <message>
        <source>JPG - JPEG Bitmap</source>
        <translation>JPG - Bitmap JPEG</translation>
    </message>
    <message>
        <source>GIF - CompuServe Bitmap</source>
        <translation>GIF - Bitmap CompuServe</translation>
    </message>
    <message>
        <source>TIF - TIFF Bitmap</source>
        <translation>TIF - Bitmap TIFF</translation>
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
        <translation>TGA - Bitmap Targa</translation>
    </message>
    <message>
        <source>PPM - Portable PixMap (24bit)</source>
        <translation>PPM - Portable PixMap (24 bits)</translation>
    </message>
    <message>
        <source>PGM - Portable GreyMap (8bit)</source>
        <translation>PGM - Portable GreyMap (8 bits)</translation>
    </message>
    <message>
        <source>PBM - Portable Bitmap (1bit)</source>
        <translation>PBM - Portable Bitmap (1 bit)</translation>
    </message>
    <message>
        <source>JP2 - JPEG2000</source>
        <translation>JP2 - JPEG2000</translation>
    </message>
    <message>
        <source>J2K - JPEG2000 CodeStream</source>
        <translation>J2K - Flux de code JPEG2000</translation>
    </message>
    <message>
        <source>WEBP - WebP Image</source>
        <translation>WEBP - Image WebP</translation>
    </message>
    <message>
        <source>AVIF - AV1 Image File</source>
        <translation>AVIF - Fichier d&apos;image AV1</translation>
    </message>
    <message>
        <source>HEIC - High Efficiency Image File</source>
        <translation>HEIC - Fichier d&apos;image haute efficacité</translation>
    </message>
    <message>
        <source>JXL - JPEG XL</source>
        <translation>JXL - JPEG XL</translation>
    </message>
    <message>
        <source>Printer Setup</source>
        <translation>Configuration de l&apos;imprimante</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Imprimer</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>É&amp;dition</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Rétablir</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Tout</translation>
    </message>
    <message>
        <source>Copy all</source>
        <translation>Tout copier</translation>
    </message>
    <message>
        <source>Selection</source>
        <translation>Sélection</translation>
    </message>
    <message>
        <source>Copy selection</source>
        <translation>Copier la sélection</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Coller</translation>
    </message>
    <message>
        <source>As new image</source>
        <translation>Comme nouvelle image</translation>
    </message>
    <message>
        <source>Paste as new image</source>
        <translation>Coller comme nouvelle image</translation>
    </message>
    <message>
        <source>As new selection</source>
        <translation>Comme nouvelle sélection</translation>
    </message>
    <message>
        <source>Paste as new selection</source>
        <translation>Coller comme nouvelle sélection</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Sélectionner</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Tout sélectionner</translation>
    </message>
    <message>
        <source>Deselect</source>
        <translation>Désélectionner</translation>
    </message>
    <message>
        <source>&amp;Image</source>
        <translation>&amp;Image</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Dupliquer</translation>
    </message>
    <message>
        <source>Duplicate image</source>
        <translation>Dupliquer l&apos;image</translation>
    </message>
    <message>
        <source>Flip</source>
        <translation>Retourner</translation>
    </message>
    <message>
        <source>Horizontal</source>
        <translation>Horizontalement</translation>
    </message>
    <message>
        <source>Flip horizontal</source>
        <translation>Retourner horizontalement</translation>
    </message>
    <message>
        <source>Vertical</source>
        <translation>Verticalement</translation>
    </message>
    <message>
        <source>Flip vertical</source>
        <translation>Retourner verticalement</translation>
    </message>
    <message>
        <source>Rotate</source>
        <translation>Pivoter</translation>
    </message>
    <message>
        <source>90° Clockwise</source>
        <translation>90° dans le sens horaire</translation>
    </message>
    <message>
        <source>90° Counterclockwise</source>
        <translation>90° dans le sens antihoraire</translation>
    </message>
    <message>
        <source>Rotate custom</source>
        <translation>Rotation libre</translation>
    </message>
    <message>
        <source>Paper Size</source>
        <translation>Taille du papier</translation>
    </message>
    <message>
        <source>Changes the paper size of a image</source>
        <translation>Change la taille du papier d&apos;une image</translation>
    </message>
    <message>
        <source>Resample</source>
        <translation>Rééchantillonner</translation>
    </message>
    <message>
        <source>Resamples a image</source>
        <translation>Rééchantillonne une image</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Arrière-plan</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <source>Clear image</source>
        <translation>Effacer l&apos;image</translation>
    </message>
    <message>
        <source>&amp;Color</source>
        <translation>&amp;Couleur</translation>
    </message>
    <message>
        <source>Equalize</source>
        <translation>Égaliser</translation>
    </message>
    <message>
        <source>Auto Equalize</source>
        <translation>Égalisation automatique</translation>
    </message>
    <message>
        <source>Contrast</source>
        <translation>Contraste</translation>
    </message>
    <message>
        <source>RGB</source>
        <translation>RVB</translation>
    </message>
    <message>
        <source>Hue/Saturation/Value</source>
        <translation>Teinte/Saturation/Valeur</translation>
    </message>
    <message>
        <source>Hue/Saturation/Luminosity</source>
        <translation>Teinte/Saturation/Luminosité</translation>
    </message>
    <message>
        <source>Split Channels To...</source>
        <translation>Séparer les canaux en...</translation>
    </message>
    <message>
        <source>HSV</source>
        <translation>TSV</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Black and White</source>
        <translation>Noir et blanc</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>Gris</translation>
    </message>
    <message>
        <source>RGB Color</source>
        <translation>Couleur RVB</translation>
    </message>
    <message>
        <source>Negative Image</source>
        <translation>Image négative</translation>
    </message>
    <message>
        <source>E&amp;ffects</source>
        <translation>E&amp;ffets</translation>
    </message>
    <message>
        <source>Bump map</source>
        <translation>Relief</translation>
    </message>
    <message>
        <source>Lens</source>
        <translation>Lentille</translation>
    </message>
    <message>
        <source>Wave</source>
        <translation>Vague</translation>
    </message>
    <message>
        <source>Morphing filters</source>
        <translation>Filtres de morphose</translation>
    </message>
    <message>
        <source>User filters</source>
        <translation>Filtres utilisateur</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Affichage</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Zoom avant</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Zoom arrière</translation>
    </message>
    <message>
        <source>Zoom Fit</source>
        <translation>Ajuster</translation>
    </message>
    <message>
        <source>Zoom Window</source>
        <translation>Zoom fenêtre</translation>
    </message>
    <message>
        <source>Zoom...</source>
        <translation>Zoom...</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>Fe&amp;nêtre</translation>
    </message>
    <message>
        <source>Tile</source>
        <translation>Mosaïque</translation>
    </message>
    <message>
        <source>Cascade</source>
        <translation>Cascade</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>Contents</source>
        <translation>Sommaire</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>À propos...</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Outils</translation>
    </message>
    <message>
        <source>Copy sel</source>
        <translation>Copier sél.</translation>
    </message>
    <message>
        <source>Paste sel</source>
        <translation>Coller sél.</translation>
    </message>
    <message>
        <source>Desel</source>
        <translation>Désél.</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Ajuster</translation>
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
        <translation>Taille</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Couper</translation>
    </message>
    <message>
        <source>Cut selection</source>
        <translation>Couper la sélection</translation>
    </message>
</context>
<context>
    <name>vt::editor::TNew</name>
    <message>
        <source>New Image</source>
        <translation>Nouvelle image</translation>
    </message>
    <message>
        <source>Image type</source>
        <translation>Type d&apos;image</translation>
    </message>
    <message>
        <source>Color (24 bit)</source>
        <translation>Couleur (24 bits)</translation>
    </message>
    <message>
        <source>Black and White (1 bit)</source>
        <translation>Noir et blanc (1 bit)</translation>
    </message>
    <message>
        <source>Canvas</source>
        <translation>Toile</translation>
    </message>
    <message>
        <source>White</source>
        <translation>Blanc</translation>
    </message>
    <message>
        <source>Custom color</source>
        <translation>Couleur personnalisée</translation>
    </message>
    <message>
        <source>Canvas color - Double Click to Edit</source>
        <translation>Couleur de la toile - double-cliquer pour modifier</translation>
    </message>
    <message>
        <source>Image size</source>
        <translation>Taille de l&apos;image</translation>
    </message>
    <message>
        <source>Standard</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Personnalisé</translation>
    </message>
    <message>
        <source>Pixels</source>
        <translation>Pixels</translation>
    </message>
    <message>
        <source>Inches</source>
        <translation>Pouces</translation>
    </message>
    <message>
        <source>Cm</source>
        <translation>cm</translation>
    </message>
    <message>
        <source>Toggles between Landscape and Portrait</source>
        <translation>Bascule entre paysage et portrait</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Résolution</translation>
    </message>
    <message>
        <source>Pixels/Inch</source>
        <translation>Pixels/pouce</translation>
    </message>
    <message>
        <source>Pixels/Cm</source>
        <translation>Pixels/cm</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Aperçu</translation>
    </message>
    <message>
        <source>Exceeds screen size</source>
        <translation>Dépasse la taille de l&apos;écran</translation>
    </message>
    <message>
        <source>Image size:</source>
        <translation>Taille de l&apos;image :</translation>
    </message>
    <message>
        <source>File size:</source>
        <translation>Taille du fichier :</translation>
    </message>
</context>
<context>
    <name>vt::editor::TPrintForm</name>
    <message>
        <source>Print</source>
        <translation>Imprimer</translation>
    </message>
    <message>
        <source> Position </source>
        <translation> Position </translation>
    </message>
    <message>
        <source> Margins (millimeters) </source>
        <translation> Marges (millimètres) </translation>
    </message>
    <message>
        <source> Image size </source>
        <translation> Taille de l&apos;image </translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Fit to page</source>
        <translation>Ajuster à la page</translation>
    </message>
    <message>
        <source>Stretch to page</source>
        <translation>Étirer sur la page</translation>
    </message>
    <message>
        <source>Specified size</source>
        <translation>Taille indiquée</translation>
    </message>
    <message>
        <source>millimeters</source>
        <translation>millimètres</translation>
    </message>
    <message>
        <source> Gamma correction </source>
        <translation> Correction gamma </translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Valeur</translation>
    </message>
    <message>
        <source>Print Pre&amp;view...</source>
        <translation>Aperçu avant im&amp;pression...</translation>
    </message>
    <message>
        <source>Print to P&amp;DF...</source>
        <translation>Imprimer en P&amp;DF...</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source> Print Preview </source>
        <translation> Aperçu avant impression </translation>
    </message>
    <message>
        <source>Print Preview</source>
        <translation>Aperçu avant impression</translation>
    </message>
</context>
<context>
    <name>vt::editor::TResampleForm</name>
    <message>
        <source>Resample</source>
        <translation>Rééchantillonner</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Largeur</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Actuel</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Hauteur</translation>
    </message>
    <message>
        <source> pixels</source>
        <translation> pixels</translation>
    </message>
    <message>
        <source> millimeters</source>
        <translation> millimètres</translation>
    </message>
    <message>
        <source>Maintain aspect ratio</source>
        <translation>Conserver le rapport largeur/hauteur</translation>
    </message>
    <message>
        <source> Resolution </source>
        <translation> Résolution </translation>
    </message>
    <message>
        <source>dpi</source>
        <translation>ppp</translation>
    </message>
    <message>
        <source> Resample filter </source>
        <translation> Filtre de rééchantillonnage </translation>
    </message>
</context>
<context>
    <name>vt::editor::TResizeForm</name>
    <message>
        <source>Paper Size</source>
        <translation>Taille du papier</translation>
    </message>
    <message>
        <source>Placement:</source>
        <translation>Placement :</translation>
    </message>
    <message>
        <source>Paper color:</source>
        <translation>Couleur du papier :</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Largeur</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Actuel</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Hauteur</translation>
    </message>
    <message>
        <source> pixels</source>
        <translation> pixels</translation>
    </message>
    <message>
        <source> millimeters</source>
        <translation> millimètres</translation>
    </message>
    <message>
        <source>Maintain aspect ratio</source>
        <translation>Conserver le rapport largeur/hauteur</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Réinitialiser</translation>
    </message>
</context>
<context>
    <name>vt::editor::TRotateForm</name>
    <message>
        <source>Rotate Custom</source>
        <translation>Rotation libre</translation>
    </message>
    <message>
        <source>Angle</source>
        <translation>Angle</translation>
    </message>
    <message>
        <source>Antialiasing</source>
        <translation>Anticrénelage</translation>
    </message>
</context>
<context>
    <name>vt::editor::TScanForm</name>
    <message>
        <source>Scanner options</source>
        <translation>Options du scanner</translation>
    </message>
    <message>
        <source>&amp;Preview</source>
        <translation>&amp;Aperçu</translation>
    </message>
    <message>
        <source>Scan the whole area quickly, then drag out the part to scan</source>
        <translation>Numériser rapidement toute la surface, puis délimiter la partie à numériser</translation>
    </message>
    <message>
        <source>&amp;Scan</source>
        <translation>&amp;Numériser</translation>
    </message>
</context>
<context>
    <name>vt::editor::TTextForm</name>
    <message>
        <source>Text Entry Box</source>
        <translation>Saisie de texte</translation>
    </message>
    <message>
        <source>Font</source>
        <translation>Police</translation>
    </message>
    <message>
        <source>Selects a font</source>
        <translation>Choisit une police</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Selects a font size</source>
        <translation>Choisit une taille de police</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Texte</translation>
    </message>
    <message>
        <source>Text area (width x height)</source>
        <translation>Zone de texte (largeur x hauteur)</translation>
    </message>
</context>
<context>
    <name>vt::editor::TVideoPlayerForm</name>
    <message>
        <source>Video</source>
        <translation>Vidéo</translation>
    </message>
    <message>
        <source>Click for Play (Stop)</source>
        <translation>Cliquer pour lire (arrêter)</translation>
    </message>
    <message>
        <source>Step</source>
        <translation>Pas</translation>
    </message>
    <message>
        <source>copy the received frames to a animation window</source>
        <translation>copier les images reçues dans une fenêtre d&apos;animation</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>Échelle</translation>
    </message>
    <message>
        <source> Frames select </source>
        <translation> Sélection des images </translation>
    </message>
    <message>
        <source>All frames</source>
        <translation>Toutes les images</translation>
    </message>
    <message>
        <source>Frames range</source>
        <translation>Plage d&apos;images</translation>
    </message>
    <message>
        <source>starting frame</source>
        <translation>première image</translation>
    </message>
    <message>
        <source>final frame</source>
        <translation>dernière image</translation>
    </message>
    <message>
        <source> Save to ... </source>
        <translation> Enregistrer vers ... </translation>
    </message>
    <message>
        <source>Filename:</source>
        <translation>Nom du fichier :</translation>
    </message>
</context>
</TS>
