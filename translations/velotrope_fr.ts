<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en">
<context>
    <name>Effects</name>
    <message>
        <source>Colorize</source>
        <translation>Coloriser</translation>
    </message>
    <message>
        <source>Color Balance</source>
        <translation>Balance des couleurs</translation>
    </message>
    <message>
        <source>Contrast / Brightness</source>
        <translation>Contraste / Luminosité</translation>
    </message>
    <message>
        <source>Tweak Gamma</source>
        <translation>Ajuster le gamma</translation>
    </message>
    <message>
        <source>GrayScale</source>
        <translation>Niveaux de gris</translation>
    </message>
    <message>
        <source>Swap Red Blue</source>
        <translation>Échanger rouge et bleu</translation>
    </message>
    <message>
        <source>Swap Red Green</source>
        <translation>Échanger rouge et vert</translation>
    </message>
    <message>
        <source>Swap Green Blue</source>
        <translation>Échanger vert et bleu</translation>
    </message>
    <message>
        <source>Blur</source>
        <translation>Flou</translation>
    </message>
    <message>
        <source>Soften</source>
        <translation>Adoucir</translation>
    </message>
    <message>
        <source>Sharpen</source>
        <translation>Netteté</translation>
    </message>
    <message>
        <source>High-Pass</source>
        <translation>Passe-haut</translation>
    </message>
    <message>
        <source>Anti Alias</source>
        <translation>Anticrénelage</translation>
    </message>
    <message>
        <source>Find Edges</source>
        <translation>Trouver les contours</translation>
    </message>
    <message>
        <source>Enhance Edge</source>
        <translation>Accentuer les contours</translation>
    </message>
    <message>
        <source>Mask Ellipse</source>
        <translation>Masque elliptique</translation>
    </message>
    <message>
        <source>Ripple : Sine</source>
        <translation>Ondulation : sinus</translation>
    </message>
    <message>
        <source>Ripple : Tooth</source>
        <translation>Ondulation : dents</translation>
    </message>
    <message>
        <source>Ripple : Random</source>
        <translation>Ondulation : aléatoire</translation>
    </message>
    <message>
        <source>Ripple : Triangle</source>
        <translation>Ondulation : triangle</translation>
    </message>
    <message>
        <source>Shake : UpDown</source>
        <translation>Secousse : haut-bas</translation>
    </message>
    <message>
        <source>Shake : LeftRight</source>
        <translation>Secousse : gauche-droite</translation>
    </message>
    <message>
        <source>Stretch : UpLeft</source>
        <translation>Étirer : haut gauche</translation>
    </message>
    <message>
        <source>Stretch : UpRight</source>
        <translation>Étirer : haut droite</translation>
    </message>
    <message>
        <source>Stretch : DownLeft</source>
        <translation>Étirer : bas gauche</translation>
    </message>
    <message>
        <source>Stretch : DownRight</source>
        <translation>Étirer : bas droite</translation>
    </message>
    <message>
        <source>Wind</source>
        <translation>Vent</translation>
    </message>
    <message>
        <source>Swirl</source>
        <translation>Tourbillon</translation>
    </message>
    <message>
        <source>Fish Eye</source>
        <translation>Fisheye</translation>
    </message>
    <message>
        <source>Textured Glass</source>
        <translation>Verre texturé</translation>
    </message>
    <message>
        <source>Emboss</source>
        <translation>Estamper</translation>
    </message>
    <message>
        <source>Emboss [Color] </source>
        <translation>Estamper [couleur] </translation>
    </message>
    <message>
        <source>Diffuse</source>
        <translation>Diffuser</translation>
    </message>
    <message>
        <source>Negative</source>
        <translation>Négatif</translation>
    </message>
    <message>
        <source>NeonTrace</source>
        <translation>Néon</translation>
    </message>
    <message>
        <source>Posterize</source>
        <translation>Postériser</translation>
    </message>
    <message>
        <source>Solarize</source>
        <translation>Solariser</translation>
    </message>
    <message>
        <source>Black and White</source>
        <translation>Noir et blanc</translation>
    </message>
    <message>
        <source>Heat</source>
        <translation>Chaleur</translation>
    </message>
    <message>
        <source>Night</source>
        <translation>Nuit</translation>
    </message>
    <message>
        <source>Ice</source>
        <translation>Glace</translation>
    </message>
    <message>
        <source>Aqua </source>
        <translation>Aqua </translation>
    </message>
    <message>
        <source>Strange</source>
        <translation>Étrange</translation>
    </message>
    <message>
        <source>Darkness</source>
        <translation>Obscurité</translation>
    </message>
    <message>
        <source>Africa</source>
        <translation>Afrique</translation>
    </message>
    <message>
        <source>Buttonize : Smooth</source>
        <translation>Bouton : doux</translation>
    </message>
    <message>
        <source>Buttonize : Simple</source>
        <translation>Bouton : simple</translation>
    </message>
    <message>
        <source>Buttonize : Ellipse1</source>
        <translation>Bouton : ellipse1</translation>
    </message>
    <message>
        <source>Buttonize : Ellipse2</source>
        <translation>Bouton : ellipse2</translation>
    </message>
    <message>
        <source>Buttonize : Ellipse3</source>
        <translation>Bouton : ellipse3</translation>
    </message>
    <message>
        <source>Rects</source>
        <translation>Rectangles</translation>
    </message>
    <message>
        <source>Comic</source>
        <translation>Bande dessinée</translation>
    </message>
    <message>
        <source>Crazy Lines</source>
        <translation>Lignes folles</translation>
    </message>
    <message>
        <source>Rotate 90 &amp;Right</source>
        <translation>Pivoter de 90° à &amp;droite</translation>
    </message>
    <message>
        <source>Rotate 90 &amp;Left</source>
        <translation>Pivoter de 90° à &amp;gauche</translation>
    </message>
    <message>
        <source>&amp;Arbitrary Rotate</source>
        <translation>Rotation &amp;libre</translation>
    </message>
    <message>
        <source>Flip &amp;Horizontal</source>
        <translation>Retourner &amp;horizontalement</translation>
    </message>
    <message>
        <source>Flip &amp;Vertical</source>
        <translation>Retourner &amp;verticalement</translation>
    </message>
    <message>
        <source>Wave</source>
        <translation>Vague</translation>
    </message>
    <message>
        <source>Tile&amp;1</source>
        <translation>Mosaïque&amp;1</translation>
    </message>
    <message>
        <source>Tile&amp;2</source>
        <translation>Mosaïque&amp;2</translation>
    </message>
    <message>
        <source>&amp;Mosaic</source>
        <translation>&amp;Pavage</translation>
    </message>
    <message>
        <source>Add &amp;Noise</source>
        <translation>Ajouter du &amp;bruit</translation>
    </message>
    <message>
        <source>Reflect [Lef&amp;tRight]</source>
        <translation>Refléter [Gauche-Droi&amp;te]</translation>
    </message>
    <message>
        <source>Reflect [Up&amp;Down]</source>
        <translation>Refléter [Haut-&amp;Bas]</translation>
    </message>
    <message>
        <source>Re&amp;size</source>
        <translation>&amp;Redimensionner</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Couleur</translation>
    </message>
    <message>
        <source>Outline</source>
        <translation>Contour</translation>
    </message>
    <message>
        <source>Distort</source>
        <translation>Déformer</translation>
    </message>
    <message>
        <source>Stylize</source>
        <translation>Styliser</translation>
    </message>
    <message>
        <source>Buttonize</source>
        <translation>Bouton</translation>
    </message>
    <message>
        <source>Others</source>
        <translation>Autres</translation>
    </message>
</context>
<context>
    <name>FileAssociations</name>
    <message>
        <source>%1 Associated with %2</source>
        <translation>%1 associé à %2</translation>
    </message>
    <message>
        <source> Currently Associated with: %1</source>
        <translation> Actuellement associé à : %1</translation>
    </message>
    <message>
        <source> Previously Associated with: %1</source>
        <translation> Précédemment associé à : %1</translation>
    </message>
</context>
<context>
    <name>Help</name>
    <message>
        <source>Converts the files given, and the graphics files of the folders given and of their sub-folders, without a window.</source>
        <translation>Convertit sans fenêtre les fichiers indiqués, ainsi que les fichiers graphiques des dossiers indiqués et de leurs sous-dossiers.</translation>
    </message>
    <message>
        <source>target formats by extension: bmp, gif, jpg, png, wbmp, emf, tga, tif, wmf, ico, the extended ones of the format list (pcx, xpm, ...), and webp, avif, heic and jxl, which the program&apos;s own codecs write</source>
        <translation>formats cibles par extension : bmp, gif, jpg, png, wbmp, emf, tga, tif, wmf, ico, les formats étendus de la liste (pcx, xpm, ...), ainsi que webp, avif, heic et jxl, qu&apos;écrivent les codecs propres au programme</translation>
    </message>
    <message>
        <source>output folder (default: the current folder; created when missing)</source>
        <translation>dossier de sortie (par défaut : le dossier courant ; créé s&apos;il n&apos;existe pas)</translation>
    </message>
    <message>
        <source>replace or skip existing files (default: skip)</source>
        <translation>remplacer ou ignorer les fichiers existants (par défaut : ignorer)</translation>
    </message>
    <message>
        <source>apply the stored default effect to every file</source>
        <translation>appliquer l&apos;effet par défaut enregistré à chaque fichier</translation>
    </message>
    <message>
        <source>threads to use (default: one per core)</source>
        <translation>nombre de fils d’exécution (par défaut : un par cœur)</translation>
    </message>
    <message>
        <source>JPEG quality 1-100 (default: the one saved in the conversion options); also the quality of webp, avif, heic and jxl (default: each format&apos;s own); 100 makes webp, avif, heic and jxl lossless</source>
        <translation>qualité JPEG 1-100 (par défaut : celle enregistrée dans les options de conversion) ; aussi la qualité de webp, avif, heic et jxl (par défaut : celle propre à chaque format) ; 100 rend webp, avif, heic et jxl sans perte</translation>
    </message>
    <message>
        <source>progressive JPEG (also when the saved options say so)</source>
        <translation>JPEG progressif (aussi quand les options enregistrées le demandent)</translation>
    </message>
    <message>
        <source>dither the colours of GIF outputs (also when the saved options say so)</source>
        <translation>tramer les couleurs des sorties GIF (aussi quand les options enregistrées le demandent)</translation>
    </message>
    <message>
        <source>grayscale JPEG (also when the saved options say so)</source>
        <translation>JPEG en niveaux de gris (aussi quand les options enregistrées le demandent)</translation>
    </message>
    <message>
        <source>put every output straight into the output folder (default: the files of a folder keep their sub-folders under it)</source>
        <translation>placer chaque sortie directement dans le dossier de sortie (par défaut : les fichiers d’un dossier y gardent leurs sous-dossiers)</translation>
    </message>
    <message>
        <source>take more files and folders from FILE, one a line (- for standard input)</source>
        <translation>lire d&apos;autres fichiers et dossiers dans FILE, un par ligne (- pour l&apos;entrée standard)</translation>
    </message>
    <message>
        <source>entries of --files-from are separated by NUL bytes (find -print0)</source>
        <translation>les entrées de --files-from sont séparées par des octets NUL (find -print0)</translation>
    </message>
    <message>
        <source>convert only shard K (0 to N-1) of N: a stable split of the sources, so N runs, on one machine or many, cover every file once; auto takes K and N from a Slurm job array, auto/N takes K from Slurm or a Kubernetes indexed Job (JOB_COMPLETION_INDEX)</source>
        <translation>ne convertir que la part K (0 à N-1) sur N : un partage stable des sources, de sorte que N exécutions, sur une ou plusieurs machines, traitent chaque fichier une fois ; auto lit K et N d&apos;un tableau de tâches Slurm, auto/N lit K de Slurm ou d&apos;un Job indexé Kubernetes (JOB_COMPLETION_INDEX)</translation>
    </message>
    <message>
        <source>write one JSON line per source: path, status, outputs, reason, bytes, milliseconds</source>
        <translation>écrire une ligne JSON par source : path, status, outputs, reason, bytes, milliseconds</translation>
    </message>
    <message>
        <source>keep the colour profile where the target holds one (other targets get sRGB pixels), or make every output sRGB without a profile (default: keep)</source>
        <translation>garder le profil de couleur là où la cible en accepte un (les autres cibles reçoivent des pixels sRGB), ou écrire chaque sortie en sRGB sans profil (par défaut : keep)</translation>
    </message>
    <message>
        <source>carry EXIF, XMP and IPTC into targets that hold them (default: keep)</source>
        <translation>reporter EXIF, XMP et IPTC dans les cibles qui les acceptent (par défaut : keep)</translation>
    </message>
    <message>
        <source>Sources that would give the same output name get a numbered one (a.gif, a-1.gif).</source>
        <translation>Les sources qui donneraient le même nom de sortie en reçoivent un numéroté (a.gif, a-1.gif).</translation>
    </message>
    <message>
        <source>Exit code 0 when every output was written or was there already, 1 when a file failed, 2 on a usage error.</source>
        <translation>Code de sortie 0 quand chaque sortie a été écrite ou existait déjà, 1 quand un fichier a échoué, 2 en cas d&apos;erreur d&apos;utilisation.</translation>
    </message>
    <message>
        <source>Opens the graphics converter; with FILE, shows that picture (handing it to a running copy when there is one). IMPORT,EXPORT converts the picture IMPORT into EXPORT without opening a window; -O overwrites an existing EXPORT. When that conversion fails, the reason is also written into IMPORT-EXPORT.err.txt in the current folder.</source>
        <translation>Ouvre le convertisseur graphique ; avec FILE, affiche cette image (en la passant à une copie déjà lancée s&apos;il y en a une). IMPORT,EXPORT convertit l&apos;image IMPORT en EXPORT sans ouvrir de fenêtre ; -O écrase un EXPORT existant. Quand cette conversion échoue, la raison est aussi écrite dans IMPORT-EXPORT.err.txt dans le dossier courant.</translation>
    </message>
    <message>
        <source>always show FILE, even when its name holds a comma (file managers start the program this way)</source>
        <translation>toujours afficher FILE, même si son nom contient une virgule (les gestionnaires de fichiers lancent le programme ainsi)</translation>
    </message>
    <message>
        <source>show this text and exit</source>
        <translation>afficher ce texte et quitter</translation>
    </message>
    <message>
        <source>show the version and exit</source>
        <translation>afficher la version et quitter</translation>
    </message>
    <message>
        <source>Files: settings in $XDG_CONFIG_HOME/velotrope (~/.config/velotrope), undo steps and other work files in $XDG_CACHE_HOME/velotrope (~/.cache/velotrope); an installed copy keeps its program folder in $XDG_DATA_HOME/velotrope (~/.local/share/velotrope). New settings start and convert in the Pictures folder (else the home folder).</source>
        <translation>Fichiers : réglages dans $XDG_CONFIG_HOME/velotrope (~/.config/velotrope), étapes d&apos;annulation et autres fichiers de travail dans $XDG_CACHE_HOME/velotrope (~/.cache/velotrope) ; une copie installée garde son dossier de programme dans $XDG_DATA_HOME/velotrope (~/.local/share/velotrope). De nouveaux réglages commencent et convertissent dans le dossier Images (sinon le dossier personnel).</translation>
    </message>
    <message>
        <source>keep settings and work files in DIR instead (portable use, tests)</source>
        <translation>garder réglages et fichiers de travail dans DIR à la place (usage portable, tests)</translation>
    </message>
    <message>
        <source>resize each picture (after the default effect): 50% (percent), 800x600 (fit within), long:1200 (the longer side), 800x600! (exactly that size)</source>
        <translation>redimensionner chaque image (après l&apos;effet par défaut) : 50% (pourcentage), 800x600 (tenir dans), long:1200 (le côté le plus long), 800x600! (exactement cette taille)</translation>
    </message>
    <message>
        <source>leave pictures smaller than the size given as they are</source>
        <translation>laisser telles quelles les images plus petites que la taille indiquée</translation>
    </message>
    <message>
        <source>lanczos (default), mitchell, bspline, bell, hermite, triangle, box, linear, fastlinear or none (pixel copy)</source>
        <translation>lanczos (par défaut), mitchell, bspline, bell, hermite, triangle, box, linear, fastlinear ou none (copie des pixels)</translation>
    </message>
    <message>
        <source>output names from a pattern: {name} {ext} {n} {n:3} (counter, zero-padded) {date} (taken, else the file&apos;s, YYYY-MM-DD) {camera} {width} {height} (of the output) {format} (the target&apos;s extension); &quot;/&quot; makes sub-folders</source>
        <translation>noms de sortie selon un modèle : {name} {ext} {n} {n:3} (compteur, complété par des zéros) {date} (prise de vue, sinon celle du fichier, AAAA-MM-JJ) {camera} {width} {height} (de la sortie) {format} (l’extension de la cible) ; « / » crée des sous-dossiers</translation>
    </message>
    <message>
        <source>output names keep the case of the source&apos;s name (default: lower case)</source>
        <translation>les noms de sortie gardent la casse du nom de la source (par défaut : minuscules)</translation>
    </message>
    <message>
        <source>use the options of a preset saved from the window or with --save-preset; options given on the line win</source>
        <translation>utiliser les options d&apos;un préréglage enregistré depuis la fenêtre ou avec --save-preset ; les options de la ligne l&apos;emportent</translation>
    </message>
    <message>
        <source>store this line&apos;s formats and options as a preset (in the settings folder&apos;s presets/); without a file or folder nothing is converted</source>
        <translation>enregistrer les formats et options de cette ligne comme préréglage (dans presets/ du dossier des réglages) ; sans fichier ni dossier, rien n’est converti</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>Are you sure?</source>
        <translation>Êtes-vous sûr ?</translation>
    </message>
    <message>
        <source>The associations updated successfully</source>
        <translation>Les associations ont été mises à jour</translation>
    </message>
    <message>
        <source>These file types could not be associated: %1. The desktop knows no file type for them, or its association files cannot be written.</source>
        <translation>Ces types de fichiers n&apos;ont pas pu être associés : %1. Le bureau ne leur connaît aucun type de fichier, ou ses fichiers d&apos;association ne peuvent pas être écrits.</translation>
    </message>
    <message>
        <source>Folder Name has existed or invalid.</source>
        <translation>Le nom de dossier existe déjà ou est invalide.</translation>
    </message>
    <message>
        <source>Don&apos;t ask again</source>
        <translation>Ne plus demander</translation>
    </message>
    <message>
        <source>Press Ctrl key to capture the picture selected.</source>
        <translation>Appuyez sur Ctrl pour capturer l&apos;image sélectionnée.</translation>
    </message>
    <message>
        <source>Paste the image captured?</source>
        <translation>Coller l&apos;image capturée ?</translation>
    </message>
    <message>
        <source>The screen could not be read.</source>
        <translation>L&apos;écran n&apos;a pas pu être lu.</translation>
    </message>
    <message>
        <source>This file has been deleted from the Current List.

Do you want to delete it from your disk?</source>
        <translation>Ce fichier a été retiré de la liste courante.

Voulez-vous le supprimer aussi de votre disque ?</translation>
    </message>
    <message>
        <source>Screen capture needs an X11 session: this Wayland session does not let programs read the screen.</source>
        <translation>La capture d&apos;écran nécessite une session X11 : cette session Wayland ne laisse pas les programmes lire l&apos;écran.</translation>
    </message>
    <message>
        <source>Capturing the area around the pointer needs an X11 session: this Wayland session does not let programs read the screen. Use &quot;Capture Entire Screen&quot; instead.</source>
        <translation>La capture de la zone autour du pointeur nécessite une session X11 : cette session Wayland ne laisse pas les programmes lire l&apos;écran. Utilisez plutôt « Capturer tout l&apos;écran ».</translation>
    </message>
    <message>
        <source>The screen could not be read: this session gives programs a black picture instead of the screen. Screen capture needs an X11 session.</source>
        <translation>L&apos;écran n&apos;a pas pu être lu : cette session donne aux programmes une image noire au lieu de l&apos;écran. La capture d&apos;écran nécessite une session X11.</translation>
    </message>
    <message>
        <source>Failed to connect our server!</source>
        <translation>Impossible de joindre notre serveur !</translation>
    </message>
    <message>
        <source>Please make sure you have a valid internet connection.</source>
        <translation>Vérifiez que vous disposez d’une connexion Internet valide.</translation>
    </message>
    <message>
        <source>Try again?</source>
        <translation>Réessayer ?</translation>
    </message>
    <message>
        <source>New Full-working Version: %1 Found!</source>
        <translation>Nouvelle version complète %1 trouvée !</translation>
    </message>
    <message>
        <source>Please read New Release for more details.</source>
        <translation>Consultez la nouvelle version pour plus de détails.</translation>
    </message>
    <message>
        <source>No update found.</source>
        <translation>Aucune mise à jour trouvée.</translation>
    </message>
    <message>
        <source>Please read New Release for other release information.</source>
        <translation>Consultez la nouvelle version pour d&apos;autres informations.</translation>
    </message>
    <message>
        <source>Move the files selected to the Trash?</source>
        <translation>Mettre les fichiers sélectionnés à la corbeille ?</translation>
    </message>
</context>
<context>
    <name>vt::converter::Dialog2</name>
    <message>
        <source>Save as Default Effect/Filter Option</source>
        <translation>Enregistrer comme effet/filtre par défaut</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Appliquer</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
</context>
<context>
    <name>vt::converter::DialogResize</name>
    <message>
        <source>Resize image</source>
        <translation>Redimensionner l&apos;image</translation>
    </message>
    <message>
        <source>Pixel</source>
        <translation>Pixel</translation>
    </message>
    <message>
        <source>Percent</source>
        <translation>Pourcentage</translation>
    </message>
    <message>
        <source>Constrain Proportions</source>
        <translation>Conserver les proportions</translation>
    </message>
    <message>
        <source>Save as Default Effect/Filter Option</source>
        <translation>Enregistrer comme effet/filtre par défaut</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Appliquer</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
</context>
<context>
    <name>vt::converter::DialogSlideOpt</name>
    <message>
        <source>Slide Options</source>
        <translation>Options du diaporama</translation>
    </message>
    <message>
        <source>Auto Slide</source>
        <translation>Défilement automatique</translation>
    </message>
    <message>
        <source>Resize</source>
        <translation>Redimensionner</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>Plein écran</translation>
    </message>
    <message>
        <source>Circularly</source>
        <translation>En boucle</translation>
    </message>
    <message>
        <source>Interval (ms):</source>
        <translation>Intervalle (ms) :</translation>
    </message>
    <message>
        <source>Order</source>
        <translation>Ordre</translation>
    </message>
    <message>
        <source>Save as Default</source>
        <translation>Enregistrer par défaut</translation>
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
        <translation>Impossible de passer à %1</translation>
    </message>
    <message>
        <source>The folder %1 could not be created.</source>
        <translation>Le dossier %1 n&apos;a pas pu être créé.</translation>
    </message>
</context>
<context>
    <name>vt::converter::FormviewExport</name>
    <message>
        <source>Export Image</source>
        <translation>Image exportée</translation>
    </message>
</context>
<context>
    <name>vt::converter::FormviewImport</name>
    <message>
        <source>Slide Show</source>
        <translation>Diaporama</translation>
    </message>
    <message>
        <source>Size: </source>
        <translation>Taille : </translation>
    </message>
    <message>
        <source>Zoom: 100%</source>
        <translation>Zoom : 100%</translation>
    </message>
</context>
<context>
    <name>vt::converter::HelpWindow</name>
    <message>
        <source>Velotrope Help</source>
        <translation>Aide de Velotrope</translation>
    </message>
</context>
<context>
    <name>vt::converter::MainForm</name>
    <message>
        <source>Fol&amp;der</source>
        <translation>&amp;Dossier</translation>
    </message>
    <message>
        <source>&amp;Collapse</source>
        <translation>&amp;Replier</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>&amp;Actualiser</translation>
    </message>
    <message>
        <source>Current &amp;Folder</source>
        <translation>&amp;Dossier courant</translation>
    </message>
    <message>
        <source>Create &amp;New Folder</source>
        <translation>Créer un &amp;nouveau dossier</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Tout sélectionner</translation>
    </message>
    <message>
        <source>&amp;Cancel Selection</source>
        <translation>&amp;Annuler la sélection</translation>
    </message>
    <message>
        <source>&amp;Inverted Selection</source>
        <translation>Sélection &amp;inversée</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Retirer</translation>
    </message>
    <message>
        <source>Delete &amp;Files</source>
        <translation>Supprimer les &amp;fichiers</translation>
    </message>
    <message>
        <source>View Import Image in a New Window</source>
        <translation>Afficher l&apos;image importée dans une nouvelle fenêtre</translation>
    </message>
    <message>
        <source>View Export Image in a New Window</source>
        <translation>Afficher l&apos;image exportée dans une nouvelle fenêtre</translation>
    </message>
    <message>
        <source>List All Files</source>
        <translation>Lister tous les fichiers</translation>
    </message>
    <message>
        <source>List All Graphics Files</source>
        <translation>Lister tous les fichiers graphiques</translation>
    </message>
    <message>
        <source>List Graphics Files for Import</source>
        <translation>Lister les fichiers graphiques importables</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>Slide Show</source>
        <translation>Diaporama</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copier</translation>
    </message>
    <message>
        <source>&amp;Copy to Clipboard</source>
        <translation>&amp;Copier dans le presse-papiers</translation>
    </message>
    <message>
        <source>&amp;Paste from Clipboard</source>
        <translation>Co&amp;ller depuis le presse-papiers</translation>
    </message>
    <message>
        <source>Copy &amp;Whole Import Image</source>
        <translation>Copier toute l&apos;image &amp;importée</translation>
    </message>
    <message>
        <source>Capture Screen</source>
        <translation>Capturer l&apos;écran</translation>
    </message>
    <message>
        <source>Capture Entire Screen</source>
        <translation>Capturer tout l&apos;écran</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <source>&amp;Conversion Options</source>
        <translation>Options de &amp;conversion</translation>
    </message>
    <message>
        <source>&amp;File Associations</source>
        <translation>Associations de &amp;fichiers</translation>
    </message>
    <message>
        <source>Effec&amp;ts</source>
        <translation>Effe&amp;ts</translation>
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
        <source>F&amp;ilters</source>
        <translation>F&amp;iltres</translation>
    </message>
    <message>
        <source>Conver&amp;t</source>
        <translation>Conver&amp;tir</translation>
    </message>
    <message>
        <source>Convert &amp;current image</source>
        <translation>Convertir l&apos;image &amp;courante</translation>
    </message>
    <message>
        <source>Convert &amp;selected files</source>
        <translation>Convertir les fichiers &amp;sélectionnés</translation>
    </message>
    <message>
        <source>Convert &amp;all graphics files</source>
        <translation>Convertir &amp;tous les fichiers graphiques</translation>
    </message>
    <message>
        <source>&amp;Reload</source>
        <translation>&amp;Recharger</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>&amp;Live Update</source>
        <translation>&amp;Mise à jour</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;À propos</translation>
    </message>
    <message>
        <source>Collapse</source>
        <translation>Replier</translation>
    </message>
    <message>
        <source>Create New Folder</source>
        <translation>Créer un nouveau dossier</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Tout sélectionner</translation>
    </message>
    <message>
        <source>Cancel Selection</source>
        <translation>Annuler la sélection</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Retirer</translation>
    </message>
    <message>
        <source>Copy to Clipboard</source>
        <translation>Copier dans le presse-papiers</translation>
    </message>
    <message>
        <source>Paste from Clipboard</source>
        <translation>Coller depuis le presse-papiers</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Size :</source>
        <translation>Taille :</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Convertir</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Recharger</translation>
    </message>
    <message>
        <source>Import Image ... Double-click to start the Slider Show</source>
        <translation>Image importée ... Double-cliquer pour lancer le diaporama</translation>
    </message>
    <message>
        <source>Toolbar</source>
        <translation>Barre d&apos;outils</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>Impossible de lire %1 : %2</translation>
    </message>
    <message>
        <source>Current File = %1</source>
        <translation>Fichier courant = %1</translation>
    </message>
    <message>
        <source>Cannot switch to %1</source>
        <translation>Impossible de passer à %1</translation>
    </message>
    <message>
        <source>Size : %1 x %2</source>
        <translation>Taille : %1 x %2</translation>
    </message>
    <message>
        <source>The export image is on the clipboard.</source>
        <translation>L&apos;image exportée est dans le presse-papiers.</translation>
    </message>
    <message>
        <source>Current File = (pasted picture)</source>
        <translation>Fichier courant = (image collée)</translation>
    </message>
</context>
</TS>
