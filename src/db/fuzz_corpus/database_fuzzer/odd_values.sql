CREATE TABLE history (id TEXT PRIMARY KEY, title TEXT NOT NULL, service TEXT NOT NULL, credential_scope TEXT, legacy_service TEXT, remote_id TEXT NOT NULL, object_key TEXT, size INTEGER NOT NULL, mime_type TEXT NOT NULL, created_at TEXT NOT NULL, expires_at TEXT, deleted_at TEXT, status TEXT NOT NULL);
INSERT INTO history VALUES ('h1', X'FF00', 'TOLVANE', NULL, NULL, 'r', NULL, -1, 'x', 1.5, NULL, NULL, 'what');
CREATE TABLE app_settings (id INTEGER PRIMARY KEY, json TEXT NOT NULL, updated_at TEXT NOT NULL);
INSERT INTO app_settings VALUES (1, '{"locale":"fr","locale":"en"}', 'now');
CREATE TABLE discord_favorites (user_id TEXT PRIMARY KEY, created_at TEXT NOT NULL);
INSERT INTO discord_favorites VALUES (42, 'now');
