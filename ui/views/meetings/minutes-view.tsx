// Minutes of a meeting: a template or type and a format are chosen, the server's composition is
// previewed, the file it generates is offered as a download, and the minutes are approved.
import { Download, Eye, FileText, LoaderCircle } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { useParams } from 'wouter-preact';
import { useLive } from '../../components/use-live';
import { BackHeader } from './back-header';
import { generateMinutes, listMinutesTemplates, minutesDownloadUrl, previewMinutes } from './minutes-api';
import { MinutesApprovalBar } from './minutes-approval';
import { MinutesPreviewPanel } from './minutes-preview';
import { MINUTES_FORMATS, TEMPLATE_TYPES, type MinutesPreview, type MinutesTemplate } from './minutes-types';

const SELECT = 'w-full rounded-lg border border-surface-600 bg-surface-800 px-3 py-2 text-sm text-surface-100';

export function MinutesView() {
  const { meetingId = '' } = useParams<{ meetingId: string }>();
  const [templates, setTemplates] = useState<MinutesTemplate[]>([]);
  const [templateId, setTemplateId] = useState('');
  const [templateType, setTemplateType] = useState('summary');
  const [format, setFormat] = useState('docx');
  const [preview, setPreview] = useState<MinutesPreview | null>(null);
  const [previewing, setPreviewing] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [filename, setFilename] = useState<string | null>(null);

  const live = useLive();
  useEffect(() => {
    listMinutesTemplates()
      .then((list) => live() && setTemplates(list))
      .catch((error) => console.warn('Failed to load minutes templates:', error));
  }, [live]);

  const chooseTemplate = (id: string) => {
    setTemplateId(id);
    const template = templates.find((t) => t.id === id);
    if (template) setTemplateType(template.template_type);
  };

  const runPreview = async () => {
    setPreviewing(true);
    try {
      setPreview(await previewMinutes(meetingId, templateType));
    } catch (error) {
      console.error('Preview failed:', error);
    } finally {
      setPreviewing(false);
    }
  };

  const runGenerate = async () => {
    setGenerating(true);
    try {
      setFilename(await generateMinutes(meetingId, { templateId, templateType, format }));
    } catch (error) {
      console.error('Generate failed:', error);
    } finally {
      setGenerating(false);
    }
  };

  return (
    <div class="mx-auto w-full max-w-4xl p-6">
      <BackHeader meetingId={meetingId} title="Generate Minutes" />
      <div class="rounded-lg border border-surface-700 bg-surface-900 p-4">
        <div class="grid items-end gap-4 sm:grid-cols-2 lg:grid-cols-3">
          <label class="flex flex-col gap-1 text-sm text-surface-400 sm:col-span-2 lg:col-span-1">
            Template
            {templates.length > 0 ? (
              <select class={SELECT} value={templateId} onChange={(e) => chooseTemplate(e.currentTarget.value)}>
                <option value="">Default</option>
                {templates.map((t) => (
                  <option key={t.id} value={t.id}>
                    {`${t.name} (${t.template_type})`}
                  </option>
                ))}
              </select>
            ) : (
              <select class={SELECT} value={templateType} onChange={(e) => setTemplateType(e.currentTarget.value)}>
                {TEMPLATE_TYPES.map((t) => (
                  <option key={t.value} value={t.value}>
                    {t.label}
                  </option>
                ))}
              </select>
            )}
          </label>
          <label class="flex flex-col gap-1 text-sm text-surface-400">
            Format
            <select class={SELECT} value={format} onChange={(e) => setFormat(e.currentTarget.value)}>
              {MINUTES_FORMATS.map((f) => (
                <option key={f.value} value={f.value}>
                  {f.label}
                </option>
              ))}
            </select>
          </label>
          <div class="flex gap-2">
            <button
              type="button"
              disabled={previewing}
              class="flex flex-1 items-center justify-center gap-2 rounded-lg bg-surface-700 px-4 py-2 text-sm text-surface-200 hover:bg-surface-600 disabled:text-surface-400"
              onClick={() => void runPreview()}
            >
              {previewing ? <LoaderCircle size={16} class="animate-spin" /> : <Eye size={16} />}
              Preview
            </button>
            <button
              type="button"
              disabled={generating}
              class="flex flex-1 items-center justify-center gap-2 rounded-lg bg-primary-600 px-4 py-2 text-sm font-medium text-white hover:bg-primary-700 disabled:bg-surface-700 disabled:text-surface-400"
              onClick={() => void runGenerate()}
            >
              {generating ? <LoaderCircle size={16} class="animate-spin" /> : <FileText size={16} />}
              Generate
            </button>
          </div>
        </div>
        {/* A preview on screen follows the new state; a file made before keeps the name it was made with. */}
        <MinutesApprovalBar meetingId={meetingId} onChange={() => preview !== null && void runPreview()} />
        {filename !== null && (
          <div class="mt-4 flex items-center justify-between gap-3 rounded-lg border border-emerald-500/30 bg-emerald-500/10 px-4 py-3">
            <span class="min-w-0 break-all text-sm text-surface-200">
              Minutes generated: <span class="text-emerald-300">{filename}</span>
            </span>
            <a
              href={minutesDownloadUrl(meetingId, filename)}
              download={filename}
              class="flex shrink-0 items-center gap-2 rounded-lg bg-emerald-600 px-4 py-2 text-sm font-medium text-white hover:bg-emerald-500"
            >
              <Download size={16} />
              Download
            </a>
          </div>
        )}
      </div>
      {preview !== null && <MinutesPreviewPanel preview={preview} />}
    </div>
  );
}
