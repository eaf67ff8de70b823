// The studio's texts. The workshop and the dashboard ask for them by key; a key that is not
// here is answered with the key itself, so a missing text shows up instead of a blank.
const STUDIO_TEXTS: Record<string, string> = {
  complete_stage: "Aşamayı Tamamla",
  send_to_qc: "QC'ye Gönder",
  stage_name: "Miksaj Atölyesi",
  not_ready_title: "Miksaj Henüz Hazır Değil",
  not_ready_desc: "Bu projenin miksaj aşamasına geçmesi için dublajın tamamlanması gerekiyor.",
  task_remaining: "{count} replik miksaj bekliyor",
  "Teams.Studio.Mixing.LineList.buttons.batch_upload": "Toplu Yükle",
  "Teams.Studio.Mixing.LineList.buttons.batch_download": "Toplu İndir",
  "Teams.Studio.Mixing.LineList.filters.title": "Filtreler",
  "Teams.Studio.Mixing.LineList.filters.pending": "Bekleyenler",
  "Teams.Studio.Mixing.LineList.filters.completed": "Tamamlananlar",
  "Teams.Studio.Mixing.LineList.filters.all": "Tümü",
  "Teams.Studio.Mixing.LineList.buttons.all_characters": "Tüm Karakterler",
  "Teams.Studio.Mixing.LineList.unknown_character": "Bilinmeyen Karakter",
  "Teams.Studio.Mixing.LineList.empty": "Gösterilecek replik bulunamadı.",
  "Teams.Studio.Mixing.LineList.repeater_hint": "Bu ses {count} farklı yerde kullanılıyor.",
  "Teams.Studio.Mixing.LineList.toasts.id_copied": "ID Kopyalandı: {defaultValue}",
  "Teams.Studio.Vitals.active_projects": "Aktif Projeler",
  "Teams.Studio.Vitals.stages_count": "{count} farklı aşamada",
  "Teams.Studio.Vitals.overall_progress": "Genel İlerleme",
  "Teams.Studio.Vitals.weekly_activity": "Haftalık Aktivite",
  "Teams.Studio.Vitals.last_7_days": "Son 7 günde yapılan katkı",
  "Teams.Studio.Vitals.urgent_tasks": "Acil Görevler",
  "Teams.Studio.Vitals.revision_pending": "Revizyon bekleyen iş",
  "Teams.Studio.Portfolio.title": "Proje Portföyü",
  "Teams.Studio.Portfolio.empty": "Bu ekibin henüz bir projesi yok.",
  "Teams.Studio.ActivityCenter.title": "Aktivite Merkezi",
  "Teams.Studio.ActivityCenter.recent_activity": "Son Aktiviteler",
  "Teams.Studio.ActivityCenter.no_activity": "Henüz bir aktivite yok.",
  "Teams.Studio.ActivityCenter.weekly_mvps": "Haftanın Yıldızları",
  "Teams.Studio.ActivityCenter.no_mvps": "Bu hafta henüz katkı yapılmadı.",
  "Teams.Studio.Strategy.title": "Ekip Stratejisi",
  "Teams.Studio.Strategy.skill_distribution": "Yetenek Dağılımı",
  "Teams.Studio.Strategy.member": "Üye",
  "Teams.Studio.Strategy.empty": "Yetenek verisi bulunmuyor.",
  "Teams.Studio.Dashboard.error_loading": "Stüdyo verileri yüklenemedi.",
};

export type Translate = (key: string, vars?: Record<string, unknown>) => string;

// Values go in as they are: no replacement patterns ("$&" and the like) are read in them.
function replaceFirst(text: string, token: string, value: string): string {
  const at = text.indexOf(token);
  return at < 0 ? text : text.slice(0, at) + value + text.slice(at + token.length);
}

export function makeTranslator(dictionary: Record<string, string> = STUDIO_TEXTS): Translate {
  return (key, vars) => {
    let text = Object.prototype.hasOwnProperty.call(dictionary, key) ? dictionary[key] : key;
    if (vars && typeof vars === "object") {
      for (const [name, value] of Object.entries(vars)) {
        text = replaceFirst(text, `{${name}}`, String(value));
      }
    }
    return text;
  };
}
