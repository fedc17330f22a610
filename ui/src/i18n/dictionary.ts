// Every text the page shows, in French (the default) and English: each key holds its French text,
// then its English one, so both locales always have the same keys in the same order. "{name}" and
// "{count}" are filled in by the view that shows the text.

const texts = {
  // Window frame, navigation and shared controls
  quickShare: ["Partage rapide", "Quick share"],
  newDrop: ["Nouveau drop", "New drop"],
  history: ["Historique", "History"],
  settings: ["Paramètres", "Settings"],
  myShares: ["Mes partages", "My shares"],
  discordFriends: ["Amis Discord", "Discord friends"],
  quickDrop: ["Zuder Ovev", "Zuder Ovev"],
  minimize: ["Réduire", "Minimize"],
  maximize: ["Agrandir", "Maximize"],
  closeWindow: ["Fermer la fenêtre", "Close window"],
  demoMode: [
    "Mode aperçu local — amis synthétiques, aucun envoi réseau",
    "Local preview — synthetic friends, no network upload",
  ],
  errorTitle: ["Une erreur est survenue", "Something went wrong"],
  close: ["Fermer", "Close"],
  // Drop flow
  dropTitle: ["Déposez ce que vous voulez partager", "Drop what you want to share"],
  dropHint: [
    "Fichiers, dossier, texte ou image — rien n'est envoyé avant votre confirmation.",
    "Files, folder, text or image — nothing is sent before you confirm.",
  ],
  dropFiles: ["Relâchez pour préparer le drop", "Release to prepare the drop"],
  chooseFiles: ["Choisir des fichiers", "Choose files"],
  chooseFolder: ["Choisir un dossier", "Choose a folder"],
  pasteClipboard: ["Coller le presse-papiers", "Paste clipboard"],
  pasteText: ["Ou collez du texte ici", "Or paste text here"],
  textPlaceholder: [
    "Collez une erreur, un log, du JSON ou un extrait de code…",
    "Paste an error, log, JSON payload or code snippet…",
  ],
  prepare: ["Préparation locale…", "Preparing locally…"],
  scanning: ["Recherche locale de secrets…", "Scanning locally for secrets…"],
  scanClear: [
    "Aucun secret détecté par les règles actives.",
    "No secret was detected by the active rules.",
  ],
  scanLimit: [
    "Le scanner réduit les risques mais ne garantit pas l'absence de secret.",
    "The scanner reduces risk but cannot guarantee that content is secret-free.",
  ],
  scannerDisabled: [
    "Le scanner de secrets est désactivé dans les paramètres avancés.",
    "Secret scanning is disabled in advanced settings.",
  ],
  findings: ["Éléments sensibles détectés", "Sensitive items detected"],
  acknowledge: [
    "J'ai vérifié ces alertes et je souhaite continuer.",
    "I reviewed these findings and want to continue.",
  ],
  redact: ["Expurger automatiquement", "Redact automatically"],
  remove: ["Retirer", "Remove"],
  item: ["élément", "item"],
  items: ["éléments", "items"],
  title: ["Nom", "Name"],
  description: ["Description", "Description"],
  uploadService: ["Service d'upload", "Upload service"],
  expiration: ["Expiration du lien", "Link expiration"],
  threeDays: ["3 jours", "3 days"],
  sevenDays: ["7 jours", "7 days"],
  createLinkOnly: ["Créer seulement le lien", "Create link only"],
  uploading: ["Téléversement…", "Uploading…"],
  cancel: ["Annuler", "Cancel"],
  uploaded: ["Le lien est prêt", "Your link is ready"],
  copyLink: ["Copier le lien", "Copy link"],
  copied: ["Lien copié", "Link copied"],
  newShare: ["Nouveau drop", "New drop"],
  bearerWarning: [
    "Toute personne possédant ce lien peut accéder au contenu jusqu'à son expiration.",
    "Anyone who has this link can access the content until it expires.",
  ],
  gofileFallbackUsed: [
    "Tolvane Drop était indisponible : le lien a été créé avec GoFile.",
    "Tolvane Drop was unavailable, so the link was created with GoFile.",
  ],
  // Drop flow, Discord sending
  chooseDiscordFriend: ["Choisir un ami Discord", "Choose a Discord friend"],
  sendToName: ["Envoyer à {name}", "Send to {name}"],
  sending: ["Envoi…", "Sending…"],
  discordSentTo: ["Envoyé à {name}", "Sent to {name}"],
  discordSendFailed: ["Discord a refusé le message.", "Discord refused the message."],
  discordUploadDmFailed: [
    "Le lien est prêt, mais le DM a échoué",
    "The link is ready, but the DM failed",
  ],
  discordRetryDm: ["Réessayer le DM", "Retry DM"],
  discordOpenMessage: ["Ouvrir dans Discord", "Open in Discord"],
  // History page
  noHistory: ["Aucun partage pour le moment", "No shares yet"],
  noHistoryHelp: [
    "Les drops terminés apparaîtront ici pour pouvoir les révoquer ou régénérer leur lien.",
    "Completed drops will appear here so you can revoke them or create a new link.",
  ],
  searchDrops: ["Rechercher dans les drops…", "Search drops…"],
  moreActions: ["Plus d'actions", "More actions"],
  regenerate: ["Régénérer le lien", "Create a new link"],
  deleteRemote: ["Supprimer à distance", "Delete remotely"],
  deleteRemoteConfirm: [
    "Le contenu distant sera supprimé définitivement. Parvela ne supprime jamais le fichier source local.",
    "This permanently removes the remote content. Parvela never deletes the local source file.",
  ],
  deleted: ["Supprimé", "Deleted"],
  expired: ["Expiré", "Expired"],
  available: ["Disponible", "Available"],
  size: ["Taille", "Size"],
  created: ["Créé", "Created"],
  status: ["Statut", "Status"],
  legacyUpload: ["Ancien service", "Legacy service"],
  discordRecentSends: ["Envois Discord récents", "Recent Discord sends"],
  discordSentRecipient: ["À {name}", "To {name}"],
  discordSent: ["Envoyé", "Sent"],
  discordFailed: ["Échec DM", "DM failed"],
  // Settings page
  settingsDescription: [
    "Préférences locales, sécurité par défaut et accès clavier.",
    "Local preferences, security defaults and keyboard access.",
  ],
  theme: ["Thème", "Theme"],
  system: ["Système", "System"],
  light: ["Clair", "Light"],
  dark: ["Sombre", "Dark"],
  language: ["Langue", "Language"],
  shortcut: ["Raccourci Zuder Ovev", "Zuder Ovev shortcut"],
  shortcutHelp: [
    "Ouvrez Zuder Ovev même lorsque la fenêtre principale est masquée.",
    "Open Zuder Ovev even when the main window is hidden.",
  ],
  shortcutChange: ["Modifier le raccourci Zuder Ovev", "Change the Zuder Ovev shortcut"],
  shortcutChangeHelp: [
    "Cliquez puis pressez votre combinaison.",
    "Click, then press your key combination.",
  ],
  shortcutRecording: [
    "Pressez la nouvelle combinaison… Échap pour annuler.",
    "Press the new combination… Escape to cancel.",
  ],
  shortcutInvalid: [
    "Utilisez au moins ⌘, Ctrl ou Option avec une autre touche.",
    "Use at least Command, Control or Alt with another key.",
  ],
  shortcutSaving: ["Application du raccourci…", "Applying shortcut…"],
  shortcutActive: ["Raccourci actif", "Shortcut active"],
  security: ["Sécurité", "Security"],
  scanner: ["Scanner les secrets avant l'envoi", "Scan for secrets before upload"],
  scanArchives: [
    "Scanner les fichiers texte dans les archives prises en charge",
    "Scan text files inside supported archives",
  ],
  scanArchivesHelp: [
    "Les archives sont limitées en taille et en nombre d'entrées avant analyse.",
    "Archives are bounded by size and entry count before inspection.",
  ],
  privacy: ["Confidentialité locale", "Local privacy"],
  privacyHelp: [
    "Aucun contenu, jeton ou lien signé n'est conservé dans la base locale.",
    "No file content, token or signed URL is kept in the local database.",
  ],
  retention: ["Conserver l'historique pendant", "Keep history for"],
  days: ["jours", "days"],
  copyAfter: ["Copier le lien après un upload réussi", "Copy the link after a successful upload"],
  clipboardHelp: [
    "Le presse-papiers n'est utilisé qu'après une action de partage explicite.",
    "Clipboard access only happens after an explicit share action.",
  ],
  discordSettings: ["Bibliothèque Discord", "Discord library"],
  discordNotConnected: ["Discord non connecté", "Discord not connected"],
  discordSessionKept: ["Session Discord conservée", "Discord session kept"],
  discordSocialSettings: ["Réglages Discord Connected Games", "Discord Connected Games settings"],
  discordPrivacyFull: [
    "Parvela ne lit pas vos autres conversations, ne demande jamais votre token Discord et purge les amis en mémoire à la déconnexion.",
    "Parvela does not read your other conversations, never asks for your Discord token and clears in-memory friends on disconnect.",
  ],
  // Discord friend picker
  discordUnavailable: ["Discord indisponible", "Discord unavailable"],
  discordUnavailableHelp: [
    "La bibliothèque Discord n'est pas présente dans cette build. Vous pouvez toujours créer un lien Tolvane Drop.",
    "The Discord chat library is not present in this build. You can still create a Tolvane Drop link.",
  ],
  discordConnectTitle: [
    "Envoyer directement à un ami Discord",
    "Send directly to a Discord friend",
  ],
  discordPrivacyShort: [
    "Parvela affiche vos amis autorisés et envoie seulement le message que vous confirmez. Aucun token utilisateur n'est demandé.",
    "Parvela displays authorized friends and sends only the message you confirm. It never asks for a user token.",
  ],
  discordConnect: ["Connecter Discord", "Connect Discord"],
  discordDisconnect: ["Déconnecter Discord", "Disconnect Discord"],
  discordAuthorizing: ["Autorisation…", "Authorizing…"],
  discordRestoring: ["Restauration…", "Restoring…"],
  discordFriendsHelp: [
    "Épinglez vos contacts importants et choisissez un seul destinataire.",
    "Pin important contacts and choose exactly one recipient.",
  ],
  discordExplicitSend: [
    "Un destinataire, un clic de confirmation, aucun envoi automatique.",
    "One recipient, one confirmation click, never automatic.",
  ],
  sendToDiscord: ["Envoyer avec Discord", "Send with Discord"],
  discordSearchFriend: ["Rechercher un ami…", "Search a friend…"],
  discordFavorites: ["Favoris", "Favorites"],
  discordAllFriends: ["Tous les amis", "All friends"],
  discordNoFriends: ["Aucun ami correspondant.", "No matching friend."],
  discordFavorite: ["Épingler cet ami", "Pin this friend"],
  discordUnfavorite: ["Retirer des favoris", "Remove from favorites"],
  discordOnline: ["En ligne", "Online"],
  discordIdle: ["Absent", "Idle"],
  discordDnd: ["Ne pas déranger", "Do not disturb"],
  discordOffline: ["Hors ligne", "Offline"],
  // Discord screen
  discordFriendsDescription: [
    "Retrouvez vos amis, gérez vos favoris et envoyez un lien après confirmation.",
    "Browse friends, manage favorites and send a link after confirmation.",
  ],
  discordSendContent: ["Envoyer à cet ami", "Send to this friend"],
  discordSendContentHelp: [
    "Déposez un lien, un fichier ou un dossier. Rien ne part avant votre confirmation.",
    "Drop a link, file or folder. Nothing is sent before you confirm.",
  ],
  discordSelectFriend: ["Sélectionner un ami", "Select a friend"],
  discordDropContent: [
    "Déposez un lien, un fichier ou un dossier ici",
    "Drop a link, file or folder here",
  ],
  discordReleaseContent: ["Relâchez pour préparer le partage", "Release to prepare the share"],
  discordDropContentHelp: [
    "Les fichiers et dossiers sont préparés et scannés localement avant l'envoi.",
    "Files and folders are prepared and scanned locally before sending.",
  ],
  discordLink: ["Lien à envoyer", "Link to send"],
  discordInvalidLink: ["Utilisez un lien HTTP ou HTTPS valide.", "Use a valid HTTP or HTTPS link."],
  discordInvalidContent: [
    "Déposez un lien HTTP(S), un fichier ou un dossier.",
    "Drop an HTTP(S) link, file or folder.",
  ],
  discordLinkSent: ["Lien envoyé à {name}", "Link sent to {name}"],
  discordFileSent: ["Fichier ou dossier envoyé à {name}", "File or folder sent to {name}"],
  discordFindings: [
    "{count} alerte(s) détectée(s) par le scanner local.",
    "{count} alert(s) detected by the local scanner.",
  ],
  // Keys that no view shows
  appTagline: ["Partage rapide et sûr pour développeurs", "Fast, secure sharing for developers"],
  recent: ["Récents", "Recent"],
  share: ["Créer le lien", "Create link"],
  back: ["Retour", "Back"],
  replace: ["Remplacer", "Replace"],
  openLink: ["Ouvrir", "Open"],
  retry: ["Réessayer", "Retry"],
  quickHint: ["Ctrl + Maj + Espace", "Ctrl + Shift + Space"],
  restore: ["Restaurer", "Restore"],
  appearance: ["Apparence", "Appearance"],
  appearanceHelp: [
    "Suivez Windows ou choisissez un thème fixe.",
    "Match Windows or choose a stable theme.",
  ],
  scannerAdvanced: [
    "Désactiver cette protection affiche un avertissement permanent dans Zuder Ovev.",
    "Disabling this protection shows a permanent warning in Zuder Ovev.",
  ],
  discordSendLink: ["Envoyer un lien", "Send a link"],
  discordSendLinkHelp: [
    "Sélectionnez un ami puis déposez ou collez le lien à partager.",
    "Select a friend, then drop or paste the link you want to share.",
  ],
  discordDropLink: ["Déposez un lien ici", "Drop a link here"],
  discordReleaseLink: ["Relâchez pour utiliser ce lien", "Release to use this link"],
  discordDropLinkHelp: [
    "Vous pouvez aussi faire glisser un lien créé par Parvela.",
    "You can also drag a link created by Parvela.",
  ],
} as const satisfies Record<string, readonly [fr: string, en: string]>;

export type DictionaryKey = keyof typeof texts;

type LocaleTexts = Readonly<Record<DictionaryKey, string>>;

function localeTexts(index: 0 | 1): LocaleTexts {
  const entries = Object.entries(texts).map(([key, pair]) => [key, pair[index]]);
  return Object.freeze(Object.fromEntries(entries) as LocaleTexts);
}

export const dictionary = Object.freeze({ fr: localeTexts(0), en: localeTexts(1) });
