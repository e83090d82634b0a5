// The minutes as the server composed them: header, roll call, agenda items with motions and remarks.
import type { MinutesMotion, MinutesPreview, MinutesSection } from './minutes-types';

export function MinutesPreviewPanel({ preview }: { preview: MinutesPreview }) {
  const facts = [preview.body_name, preview.location, preview.scheduled_start].filter(
    (v) => v !== undefined && v !== '',
  );
  return (
    <article
      data-testid="minutes-preview"
      class="mt-6 rounded-lg border border-surface-700 bg-surface-900 p-6 text-sm text-surface-200"
    >
      <h2 class="text-center text-lg font-semibold text-surface-100">{preview.title}</h2>
      {facts.length > 0 && <p class="mt-1 text-center text-xs text-surface-400">{facts.join(' | ')}</p>}
      {preview.sections.map((section, i) => (
        <Section key={i} section={section} />
      ))}
    </article>
  );
}

function Section({ section }: { section: MinutesSection }) {
  if (section.type === 'roll_call') {
    return (
      <section class="mt-5">
        <h3 class="mb-1 font-semibold text-surface-100">Roll Call</h3>
        {section.present.length > 0 && (
          <p>
            <strong>Present:</strong> {section.present.join(', ')}
          </p>
        )}
        {section.absent.length > 0 && (
          <p>
            <strong>Absent:</strong> {section.absent.join(', ')}
          </p>
        )}
        <p>{`Quorum: ${section.quorum ? 'Yes' : 'No'}`}</p>
      </section>
    );
  }
  if (section.type !== 'agenda_item') return null;
  const number = section.item_number;
  const heading = number !== undefined && number !== '' ? `${number}. ${section.title}` : section.title;
  return (
    <section class="mt-5">
      <h3 class="mb-1 font-semibold text-surface-100">{heading}</h3>
      {section.description && <p class="mb-2">{section.description}</p>}
      {section.motions.map((motion, i) => (
        <MotionBox key={i} motion={motion} />
      ))}
      {section.discussion.map((remark, i) => (
        <p key={i} class="ml-4 mt-1">
          <strong class="text-primary-400">{`[${remark.speaker}]:`}</strong> {remark.text}
        </p>
      ))}
    </section>
  );
}

function MotionBox({ motion }: { motion: MinutesMotion }) {
  return (
    <div data-testid="minutes-motion" class="my-2 ml-4 rounded border border-surface-700 bg-surface-950 p-3">
      <p>
        <strong>MOTION:</strong> {motion.text}
      </p>
      {motion.moved_by && (
        <p class="text-xs text-surface-400">{`Moved by: ${motion.moved_by} | Seconded by: ${motion.seconded_by ?? ''}`}</p>
      )}
      <p>
        <strong>{`Result: ${motion.status.toUpperCase()} (Yea: ${motion.yea}, Nay: ${motion.nay}, Abstain: ${motion.abstain})`}</strong>
      </p>
    </div>
  );
}
