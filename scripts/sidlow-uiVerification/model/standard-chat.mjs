// The chat operation for models that call functions natively.

import { ask } from './ask.mjs';

/** @import { Chat, Complete, ContentPart, Message } from './messages.mjs' */

/** The platform maker's service is sent the images of this many messages only. */
const OWN_DOMAIN_IMAGE_MESSAGES = 4;

/**
 * @param {{model: string, isOwnDomain: boolean}} settings
 * @param {Complete} complete
 * @returns {Chat}
 */
export function standardChat({ model, isOwnDomain }, complete) {
  return async (messages, tools, toolChoice, context) => {
    const mustCall = isOwnDomain && tools;
    if (mustCall) console.log('tool_choice = required');
    const request = {
      model,
      messages: isOwnDomain ? dropOldImages(messages) : messages,
      tools,
      tool_choice: mustCall ? 'required' : toolChoice,
    };
    const { response, answer } = await ask(complete, request, context);
    if (!answer) throw new Error(`No message in response, cause: ${JSON.stringify(response)}`);
    return answer;
  };
}

/** @param {ContentPart} part */
const isImage = (part) => part.type === 'image_url';

/** @param {Message} message */
const partsOf = ({ content }) => (Array.isArray(content) ? content : []);

/** @param {Message[]} messages */
function dropOldImages(messages) {
  const withImages = messages.filter((message) => partsOf(message).some(isImage));
  const old = new Set(withImages.slice(0, -OWN_DOMAIN_IMAGE_MESSAGES));
  return messages.flatMap((message) => {
    if (!old.has(message)) return [message];
    const content = partsOf(message).filter((part) => !isImage(part));
    return content.length > 0 ? [{ ...message, content }] : [];
  });
}
